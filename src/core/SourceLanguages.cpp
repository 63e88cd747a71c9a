/*
 * Applies one item of kSourceLanguages to the settings, rejecting indexes outside 0..9 before
 * anything changes, and only ever switches sentence mode on, never back to paragraph mode.
 */
#include "core/SourceLanguages.h"

#include "core/TranslationSettings.h"

#include <cstddef>

namespace lindora {

bool ChooseSourceLanguage(TranslationSettings& settings, int index)
{
    if (index < 0 || index >= static_cast<int>(kSourceLanguages.size())) {
        return false;
    }
    const SourceLanguage& item = kSourceLanguages[static_cast<std::size_t>(index)];
    settings.setLanguageCode(item.code);
    if (item.sentenceMode) {
        settings.setTranslationMode(kSentenceMode);
    }
    return true;
}

} // namespace lindora
