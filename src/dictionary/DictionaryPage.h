#pragma once

#include <QWidget>

namespace lindora {

// The terminology dictionary page (tab 3). Its controls, ConnectDictionary, LoadDefaultTerms and
// CloseDictionary come with the dictionary client.
class DictionaryPage final : public QWidget {
    Q_OBJECT
public:
    explicit DictionaryPage(QWidget* parent = nullptr);

    static constexpr const char* kCaption = "专业词库";
};

} // namespace lindora
