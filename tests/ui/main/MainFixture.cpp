#include "MainFixture.h"

MainFixture::MainFixture()
{
    if (!m_dir.isValid())
        return;
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
    auto opened = Store::open(storePath(), &m_secrets);
    if (!opened)
        return;
    m_store = std::move(*opened);
    m_userDefaults = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    settings = std::make_unique<SystemSettingViewModel>(*m_store);
    prompts = std::make_unique<AIPromptViewModel>(*m_store, m_userDefaults.get());
    services = std::make_unique<AIServiceViewModel>(*m_store);
    categories = std::make_unique<CategoryViewModel>(*m_store);
    content = std::make_unique<ContentViewModel>(*m_store);
    promptMenu = std::make_unique<PromptMenuViewModel>(prompts.get());
    chattingInput = std::make_unique<ChattingInputViewModel>(*m_store, *content, settings.get(), prompts.get(),
                                                             services.get(), promptMenu.get());
    aiChattingInput = std::make_unique<AIChattingInputViewModel>(*m_store);
    aiChattingInput->setAIServiceViewModel(services.get());
    aiChattingInput->setAIPromptViewModel(prompts.get());
    calendar = std::make_unique<CalendarViewModel>(*m_store);
    m_viewModels.reset(new MainViewModels{*content, *categories, *calendar, *chattingInput, *promptMenu,
                                          *aiChattingInput, *services, *settings});
}

MainFixture::~MainFixture() = default;

Note MainFixture::addNote(const QString &text, const QDateTime &timestamp, Note::NoteType type,
                          std::optional<QUuid> category)
{
    Note note(text, timestamp, std::nullopt, std::nullopt, category, type);
    if (!m_store->insert(note))
        qFatal("cannot store a test note");
    return note;
}

Category MainFixture::addCategory(const QString &name, int minutesAfterStart, bool pinned, const QString &color)
{
    Category category(name, color);
    category.createdAt = QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addSecs(60 * minutesAfterStart);
    category.stickToTop = pinned;
    if (!m_store->insert(category))
        qFatal("cannot store a test category");
    categories->fetchCategories();
    return category;
}
