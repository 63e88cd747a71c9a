#pragma once

#include "core/Dialogs.h"
#include "core/TranslationSettings.h"
#include "core/WorkerJob.h"
#include "documents/BackgroundImport.h"
#include "documents/DocumentReaderHandle.h"
#include "engines/BaiduTranslator.h"
#include "engines/EngineContext.h"
#include "engines/EngineEnvironment.h"
#include "engines/EngineSettings.h"
#include "ui/QueuedSink.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <string>

namespace lindora {

// The online translation page (tab 8): the source box, the result box and the
// job that sends each paragraph to an engine drawn at random. The job runs on
// its own thread and reports through a QueuedSink; "终 止" cancels it and
// nothing of the stopped run appears afterwards. "翻 译" stays disabled while a
// job runs, so two jobs never share one segment and label state.
class OnlinePage final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "在线辅助";
    static constexpr const char* kNoSourceMessage = "请输入需要翻译的内容:";
    static constexpr const char* kAutoDetectAdvice =
        "自动识别有时会无法正常识别，如出现此情况，请手动选择源语种";

    struct Options {
        EngineSettings engines;
        // Where "BaiDuTranslateConfig.Json" is read at start.
        std::string baiduSettingsPath;
        // The random draws and the clock of the jobs (also read for the export
        // file names); null for the real ones.
        RandomSource* random = nullptr;
        EngineClock* clock = nullptr;
        // Without a clock of the jobs: the time that the real pauses go with.
        const Clock* time = nullptr;
    };

    OnlinePage(TranslationSettings& settings, Dialogs& dialogs, Options options, QWidget* parent = nullptr);
    ~OnlinePage() override;

    // The page's start-up steps: loads the language map and the settings file,
    // fills the two language boxes (English to Chinese chosen) and sets the
    // mode to "分段翻译".
    void fillLanguages();

    QPlainTextEdit* sourceBox() const { return m_source; }
    QPlainTextEdit* resultBox() const { return m_results; }
    const BaiduTranslator& translator() const { return m_translator; }
    bool isJobRunning() const { return m_job.isRunning(); }
    // Waits until the current import's read has ended (tests).
    void waitForImport() { m_import.wait(); }
    // Waits until the current run has ended (tests).
    void waitForJob() { m_job.wait(); }

    // The handlers, public so tests can call them like a click.
    void paste();
    void importDocument();
    void startTranslation();
    void stopTranslation();
    void copyResults();
    void exportResults();

private:
    SinkTarget sinkTarget();
    void onSourceLanguagePicked(int index);

    TranslationSettings& m_settings;
    Dialogs& m_dialogs;
    Options m_options;
    SystemRandom m_systemRandom;
    SystemEngineClock m_systemClock;
    RandomSource& m_random;
    EngineClock& m_clock;
    BaiduTranslator m_translator;
    LanguageSelection m_languages;

    QPlainTextEdit* m_source;
    QPlainTextEdit* m_results;
    QPlainTextEdit* m_lastIflytek;
    QProgressBar* m_progress;
    QComboBox* m_sourceLanguage;
    QComboBox* m_targetLanguage;
    QComboBox* m_interfaceMode;
    QComboBox* m_cutMode;
    QPushButton* m_translate = nullptr;

    // "导 入" reads through a handle of the page's own.
    DocumentReaderHandle m_importReader;
    BackgroundImport m_import;
    // Last member: its destructor stops and joins the run while the page is whole.
    WorkerJob m_job;
};

} // namespace lindora
