#include "AppFixture.h"
#include "ScreenFrames.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "model/AttachmentFileStore.h"
#include "model/Store.h"
#include "notes/CategoryViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"
#include "ui/main/NoteSearch.h"
#include "ui/main/SearchResultDelegate.h"
#include "ui/main/SearchImageListModel.h"
#include "ui/main/SearchResultDelegate.h"
#include "ui/main/SearchResultListModel.h"
#include "ui/main/SearchView.h"
#include "ui/timeline/BubbleImageCache.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>

namespace {

const QUuid categoryA = QUuid::fromString(QStringLiteral("{6a1f0c2e-1111-4d2a-9c55-0a0b0c0d0e01}"));
const QUuid categoryB = QUuid::fromString(QStringLiteral("{6a1f0c2e-2222-4d2a-9c55-0a0b0c0d0e02}"));

QDateTime at(int minute)
{
    return QDateTime(QDate(2026, 3, 10), QTime(9, 0)).addSecs(60 * minute);
}

NoteAttachment attachment(NoteAttachment::Kind kind, const QString &name)
{
    return NoteAttachment(kind, name, std::nullopt, 10, QStringLiteral("notes/x/") + name, std::nullopt, std::nullopt);
}

// Every kind of note the search tells apart, listed in the order a store query
// might give them (not sorted).
QList<Note> corpus()
{
    QList<Note> notes;
    auto add = [&](const QString &content, int minute, Note::NoteType type, std::optional<QUuid> category) -> Note & {
        notes.append(Note(content, at(minute), std::nullopt, std::nullopt, category, type));
        return notes.last();
    };
    add(QStringLiteral("Buy MILK today"), 1, Note::NoteType::text, categoryA);
    add(QStringLiteral("[ ] eggs\n[x] milk"), 2, Note::NoteType::event, categoryB);
    Note &untitledLink = add(QStringLiteral("https://milk.example/page"), 3, Note::NoteType::link, categoryA);
    untitledLink.linkURL = QStringLiteral("https://milk.example/page");
    Note &titledLink = add(QStringLiteral("https://example.org"), 4, Note::NoteType::link, std::nullopt);
    titledLink.linkURL = QStringLiteral("https://example.org");
    titledLink.linkTitle = QStringLiteral("Milk facts");
    Note &files = add(QStringLiteral("files"), 5, Note::NoteType::file, categoryB);
    files.attachments = {attachment(NoteAttachment::Kind::file, QStringLiteral("report.pdf")),
                         attachment(NoteAttachment::Kind::file, QStringLiteral("milk-list.txt"))};
    Note &picture = add(QStringLiteral("picture milk"), 6, Note::NoteType::image, categoryA);
    picture.attachments = {attachment(NoteAttachment::Kind::image, QStringLiteral("photo.jpg"))};
    picture.blobsLoaded = false;
    add(QStringLiteral("two  spaces"), 7, Note::NoteType::text, std::nullopt);
    add(QStringLiteral("tie later-listed"), 8, Note::NoteType::text, std::nullopt);
    add(QStringLiteral("tie first-listed"), 8, Note::NoteType::text, std::nullopt);
    Note &untyped = add(QStringLiteral("untyped milk"), 0, Note::NoteType::text, std::nullopt);
    untyped.type.reset();
    return notes;
}

// corpus() and notes whose letters fold beyond ASCII: Greek final sigma,
// German sharp s, letters outside the Basic Multilingual Plane, a title-case
// digraph, Turkish dotless i, a leading byte order mark.
QList<Note> foldingCorpus()
{
    QList<Note> notes = corpus();
    auto add = [&](const QString &content, int minute, Note::NoteType type) -> Note & {
        notes.append(Note(content, at(minute), std::nullopt, std::nullopt, categoryA, type));
        return notes.last();
    };
    add(QStringLiteral(u"ΟΔΟΣ Αθηνάς"), 20, Note::NoteType::text);
    add(QStringLiteral(u"η οδος"), 21, Note::NoteType::text);
    add(QStringLiteral(u"Ärger über die Straße"), 22, Note::NoteType::event);
    add(QStringLiteral(u"\U00010400\U00010401 Deseret"), 23, Note::NoteType::text);
    add(QStringLiteral(u"\uFEFFbom first"), 24, Note::NoteType::text);
    add(QStringLiteral(u"kış geldi"), 25, Note::NoteType::text);
    add(QStringLiteral(u"ǅungla"), 26, Note::NoteType::text);
    Note &file = add(QStringLiteral(u"Ödeme"), 27, Note::NoteType::file);
    file.attachments = {attachment(NoteAttachment::Kind::file, QStringLiteral(u"Ödeme.pdf"))};
    Note &link = add(QStringLiteral(u"https://xn--n3h.example"), 28, Note::NoteType::link);
    link.linkURL = link.content;
    link.linkTitle = QStringLiteral(u"Über Öl");
    return notes;
}

// A found note as a result row shows it, with what it carries along.
QStringList described(const QList<const Note *> &notes)
{
    QStringList out;
    for (const Note *note : notes) {
        out.append(QStringLiteral("%1|%2|%3|%4")
                       .arg(note->content, NoteSearch::firstFileName(*note),
                            note->categoryId ? uuidText(*note->categoryId) : QString())
                       .arg(note->comments.size()));
    }
    return out;
}

QStringList contents(const QList<Note> &notes, const QList<QUuid> &ids)
{
    QStringList out;
    for (const QUuid &id : ids) {
        const auto note = std::find_if(notes.cbegin(), notes.cend(), [&](const Note &n) { return n.id == id; });
        out.append(note == notes.cend() ? QStringLiteral("(unknown id)") : note->content);
    }
    return out;
}

// A lookup over a fixed list, as the result rows use the timeline store's.
SearchResultListModel::Lookup lookupIn(const QList<Note> &notes)
{
    return [notes](const QUuid &id) -> const Note * {
        const auto note = std::find_if(notes.cbegin(), notes.cend(), [&](const Note &n) { return n.id == id; });
        return note == notes.cend() ? nullptr : &*note;
    };
}

// The texts of the rows the list shows, scrolled to its end: it holds the
// next rows as its last comes into view.
QStringList shownTexts(const QListView *list)
{
    QStringList out;
    auto *model = qobject_cast<SearchResultListModel *>(list->model());
    while (model && model->hasMoreRows())
        model->showMoreRows();
    for (int row = 0; row < list->model()->rowCount(); ++row)
        out.append(list->model()->index(row, 0).data().toString());
    return out;
}

// The sheet's results have come in for what it shows now.
bool settled(const SearchView &view)
{
    return QTest::qWaitFor([&] { return !view.isSearching(); }, defaultWaitMs);
}

// Shows the sheet and types the query as a person does; true once its results
// are in.
bool searchOnScreen(SearchView &view, const QString &query)
{
    view.show();
    auto *field = view.findChild<QLineEdit *>(QStringLiteral("queryField"));
    if (!QTest::qWaitForWindowExposed(&view) || !field)
        return false;
    QTest::keyClicks(field, query);
    return settled(view);
}

// A note with one picture attachment, listed.
Note addPhotoNote(AppFixture &f, const QString &text = QString())
{
    const QString base = *AttachmentFileStore::baseDirectory();
    QDir().mkpath(base + QStringLiteral("/notes/img"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    if (!image.save(base + QStringLiteral("/notes/img/good.png")))
        qFatal("cannot write a test picture");
    Note note(text, at(0), std::nullopt, std::nullopt, std::nullopt, Note::NoteType::image);
    if (!f.store().insert(note)
        || !f.content().addAttachments(
            note.id,
            {NoteAttachment(NoteAttachment::Kind::image, QStringLiteral("good.png"), QStringLiteral("image/png"), 10,
                            QStringLiteral("notes/img/good.png"), std::nullopt, note.id)}))
        qFatal("cannot store a test picture");
    f.content().fetchNotes();
    return note;
}

// The sheet shown with the image kind chosen, and its only grid cell once
// decoded; invalid if it never shows.
QModelIndex shownGridCell(SearchView &view)
{
    view.show();
    auto *imageButton = view.findChild<QPushButton *>(QStringLiteral("imageKindButton"));
    auto *grid = view.findChild<QListView *>(QStringLiteral("imageGrid"));
    if (!imageButton || !grid)
        return {};
    QTest::mouseClick(imageButton, Qt::LeftButton);
    if (!settled(view) || grid->model()->rowCount() != 1)
        return {};
    const QModelIndex cell = grid->model()->index(0, 0);
    cell.data(Qt::DecorationRole);
    if (!QTest::qWaitFor([&] { return !cell.data(Qt::DecorationRole).value<QImage>().isNull(); }, defaultWaitMs))
        return {};
    return cell;
}

} // namespace

class TestSearchView : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetDialogSeams(); }

    // The footer's time is the shortened one, also where the locale's own short
    // time style carries seconds.
    void footerTimeHasNoSeconds_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("C") << QLocale::c();
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany);
    }

    void footerTimeHasNoSeconds()
    {
        QFETCH(QLocale, locale);
        const QLocale before;
        QLocale::setDefault(locale);
        const QDateTime at(QDate(2026, 12, 14), QTime(16, 49, 45));
        const QString footer = SearchResultDelegate::footerTime(at);
        QLocale::setDefault(before);
        QVERIFY2(footer.startsWith(locale.toString(at.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")),
                 qPrintable(footer));
        QVERIFY2(footer.contains(QStringLiteral("49")) && !footer.contains(QStringLiteral("45")), qPrintable(footer));
    }

    void resultsPerKindQueryAndScope_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QStringList>("expected");
        const QString all = QStringLiteral("all");
        const QString a = uuidText(categoryA);
        const QString b = uuidText(categoryB);
        QTest::newRow("text, empty query finds nothing") << "text"
                                                         << "" << all << QStringList{};
        QTest::newRow("text ignores case, skips link image file notes")
            << "text"
            << "milk" << all << QStringList{"[ ] eggs\n[x] milk", "Buy MILK today", "untyped milk"};
        QTest::newRow("text in capitals")
            << "text"
            << "MILK" << all << QStringList{"[ ] eggs\n[x] milk", "Buy MILK today", "untyped milk"};
        QTest::newRow("text, one blank counts")
            << "text"
            << " " << all << QStringList{"tie later-listed",   "tie first-listed", "two  spaces",
                                         "[ ] eggs\n[x] milk", "Buy MILK today",   "untyped milk"};
        QTest::newRow("text, two blanks") << "text"
                                          << "  " << all << QStringList{"two  spaces"};
        QTest::newRow("text finds the done marker") << "text"
                                                    << "[x]" << all << QStringList{"[ ] eggs\n[x] milk"};
        QTest::newRow("text finds the open marker") << "text"
                                                    << "[ ] EGGS" << all << QStringList{"[ ] eggs\n[x] milk"};
        QTest::newRow("text in one category") << "text"
                                              << "milk" << a << QStringList{"Buy MILK today"};
        QTest::newRow("text, events scope searches everything")
            << "text"
            << "milk"
            << "events" << QStringList{"[ ] eggs\n[x] milk", "Buy MILK today", "untyped milk"};
        QTest::newRow("text, ai scope searches everything")
            << "text"
            << "milk"
            << "ai" << QStringList{"[ ] eggs\n[x] milk", "Buy MILK today", "untyped milk"};
        QTest::newRow("unknown kind searches text") << "other"
                                                    << "today" << all << QStringList{"Buy MILK today"};
        QTest::newRow("link, empty query lists every link")
            << "link"
            << "" << all << QStringList{"https://example.org", "https://milk.example/page"};
        QTest::newRow("link without title never found by its address")
            << "link"
            << "milk" << all << QStringList{"https://example.org"};
        QTest::newRow("link in a category") << "link"
                                            << "" << a << QStringList{"https://milk.example/page"};
        QTest::newRow("file, empty query") << "file"
                                           << "" << all << QStringList{"files"};
        QTest::newRow("file name of the second attachment") << "file"
                                                            << "MILK" << all << QStringList{"files"};
        QTest::newRow("file, no such name") << "file"
                                            << "zip" << all << QStringList{};
        QTest::newRow("file in another category") << "file"
                                                  << "" << a << QStringList{};
        QTest::newRow("image ignores the query") << "image"
                                                 << "no such words" << all << QStringList{"picture milk"};
        QTest::newRow("image in another category") << "image"
                                                   << "" << b << QStringList{};
    }

    void resultsPerKindQueryAndScope()
    {
        QFETCH(QString, kind);
        QFETCH(QString, query);
        QFETCH(QString, scope);
        QFETCH(QStringList, expected);
        const QStringList categoryIds{uuidText(categoryA), uuidText(categoryB)};
        const QList<Note> notes = corpus();
        const QList<QUuid> found = NoteSearch::results(notes, NoteSearch::kindFromRaw(kind), query, scope, categoryIds);
        QCOMPARE(contents(notes, found), expected);
    }

    // While the notes load, the store answers searches itself: it finds the
    // same notes in the same order as the search over the notes in memory,
    // letters folded alike beyond ASCII, across its two steps.
    void storeFindsWhatMemoryFinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("scope");
        const QString all = QStringLiteral("all");
        const QString a = uuidText(categoryA);
        QTest::newRow("text") << "text"
                              << "milk" << all;
        QTest::newRow("text in capitals") << "text"
                                          << "MILK" << all;
        QTest::newRow("text, one blank counts, ties") << "text"
                                                      << " " << all;
        QTest::newRow("text, done marker") << "text"
                                           << "[x]" << all;
        QTest::newRow("text in one category") << "text"
                                              << "milk" << a;
        QTest::newRow("text, events scope searches everything") << "text"
                                                                << "milk"
                                                                << "events";
        QTest::newRow("text, Greek capitals and final sigma") << "text" << QStringLiteral(u"ΑΘΗΝΆΣ") << all;
        QTest::newRow("text, Greek small sigma") << "text" << QStringLiteral(u"ΟΔΟσ") << all;
        QTest::newRow("text, umlaut") << "text" << QStringLiteral(u"ÄRGER ÜBER") << all;
        QTest::newRow("text, sharp s") << "text" << QStringLiteral(u"STRAßE") << all;
        QTest::newRow("text, sharp s is not ss") << "text" << QStringLiteral(u"strasse") << all;
        QTest::newRow("text, outside the BMP") << "text" << QStringLiteral(u"\U00010428\U00010429") << all;
        QTest::newRow("text, byte order mark") << "text" << QStringLiteral(u"\uFEFFBOM") << all;
        QTest::newRow("text, dotless i") << "text" << QStringLiteral(u"KIŞ") << all;
        QTest::newRow("text, title-case digraph") << "text" << QStringLiteral(u"ǆUNGLA") << all;
        QTest::newRow("file, empty query") << "file"
                                           << "" << all;
        QTest::newRow("file, second attachment") << "file"
                                                 << "MILK" << all;
        QTest::newRow("file, umlaut") << "file" << QStringLiteral(u"ödeme") << all;
        QTest::newRow("file, in a category") << "file"
                                             << "" << a;
        QTest::newRow("link, empty query") << "link"
                                           << "" << all;
        QTest::newRow("link, title only") << "link"
                                          << "milk" << all;
        QTest::newRow("link, umlaut") << "link" << QStringLiteral(u"über öl") << all;
        QTest::newRow("link, in a category") << "link"
                                             << "" << a;
    }

    void storeFindsWhatMemoryFinds()
    {
        QFETCH(QString, kind);
        QFETCH(QString, query);
        QFETCH(QString, scope);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("default.store"));
        auto store = Store::open(path);
        QVERIFY(store);
        Category a(QStringLiteral("A"), QStringLiteral("#52C41A"));
        a.id = categoryA;
        Category b(QStringLiteral("B"), QStringLiteral("#52C41A"));
        b.id = categoryB;
        const QList<Note> notes = foldingCorpus();
        QVERIFY((*store)->write([&](StoreTransaction &tx) {
            tx.insert(a);
            tx.insert(b);
            for (const Note &note : notes)
                tx.insert(note);
        }));
        const QStringList categoryIds{uuidText(categoryA), uuidText(categoryB)};
        const NoteSearch::Kind searched = NoteSearch::kindFromRaw(kind);

        const auto listed = (*store)->fetchNotes();
        QVERIFY(listed);
        QList<const Note *> inMemory;
        for (const QUuid &id : NoteSearch::results(*listed, searched, query, scope, categoryIds))
            inMemory.append(&*std::find_if(listed->cbegin(), listed->cend(), [&](const Note &n) { return n.id == id; }));

        // As the sheet asks it: over a connection of another thread's kind, in
        // two steps (the first of two notes).
        auto worker = Store::openWorker(path);
        QVERIFY(worker);
        QList<Note> found;
        int batches = 0;
        QVERIFY((*worker)->searchNotes(NoteSearch::storeQuery(searched, query, scope, categoryIds), 2,
                                       [&](QList<Note> &&batch) {
                                           ++batches;
                                           found.append(std::move(batch));
                                           return true;
                                       }));
        QList<const Note *> fromStore;
        for (const Note &note : std::as_const(found))
            fromStore.append(&note);
        QCOMPARE(described(fromStore), described(inMemory));
        QCOMPARE(batches, found.size() < 2 ? 1 : 2);
    }

    void fileRowShowsTheFirstFileName()
    {
        const QList<Note> notes = corpus();
        const QList<QUuid> found = NoteSearch::results(notes, NoteSearch::Kind::file, QStringLiteral("milk"),
                                                       QStringLiteral("all"), {});
        SearchResultListModel model(lookupIn(notes));
        QAbstractItemModelTester tester(&model);
        model.setResults(found, NoteSearch::Kind::file, {});
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("report.pdf"));
        const QList<QUuid> links = NoteSearch::results(notes, NoteSearch::Kind::link, QString(), QStringLiteral("all"),
                                                       {});
        model.setResults(links, NoteSearch::Kind::link, {});
        QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("Untitled"));
    }

    void emptyStatesSayWhatIsMissing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("description");
        QTest::newRow("text before typing") << "textKindButton"
                                            << ""
                                            << "Start typing to search notes";
        QTest::newRow("text without match") << "textKindButton"
                                            << "zzz"
                                            << "No notes found";
        QTest::newRow("image") << "imageKindButton"
                               << ""
                               << "No notes with images found";
        QTest::newRow("file") << "fileKindButton"
                              << "zzz"
                              << "No notes with file attachments found";
        QTest::newRow("link") << "linkKindButton"
                              << ""
                              << "No notes with links found";
    }

    void emptyStatesSayWhatIsMissing()
    {
        QFETCH(QString, button);
        QFETCH(QString, query);
        QFETCH(QString, description);
        AppFixture f;
        f.addNote(QStringLiteral("plain"), at(0));
        f.content().fetchNotes();
        SearchView view(f.content(), f.pictures(), f.categories(), QStringLiteral("all"));
        FIND_CHILD(field, QLineEdit, &view, "queryField");
        FIND_CHILD(clear, QToolButton, &view, "clearButton");
        auto *kindButton = view.findChild<QPushButton *>(button);
        QVERIFY(kindButton);
        view.show();
        QVERIFY(!clear->isVisible());
        QTest::mouseClick(kindButton, Qt::LeftButton);
        QTest::keyClicks(field, query);
        QCOMPARE(clear->isVisible(), !query.isEmpty());
        QVERIFY(settled(view));
        FIND_CHILD(title, QLabel, &view, "emptyTitleLabel");
        FIND_CHILD(text, QLabel, &view, "emptyDescriptionLabel");
        QVERIFY(title->isVisible());
        QCOMPARE(title->text(), QStringLiteral("No Results"));
        QCOMPARE(text->text(), description);
        if (!query.isEmpty()) {
            QTest::mouseClick(clear, Qt::LeftButton);
            QVERIFY(field->text().isEmpty());
            QVERIFY(!clear->isVisible());
        }
    }

    void scopeStartsFromTheCallerAndPickerNarrows()
    {
        AppFixture f;
        const Category a = f.addCategory(QStringLiteral("A"));
        const Category b = f.addCategory(QStringLiteral("B"));
        f.addNote(QStringLiteral("milk in a"), at(0), Note::NoteType::text, a.id);
        f.addNote(QStringLiteral("milk in b"), at(1), Note::NoteType::text, b.id);
        f.content().fetchNotes();
        SearchView view(f.content(), f.pictures(), f.categories(), QStringLiteral("events"));
        FIND_CHILD(field, QLineEdit, &view, "queryField");
        FIND_CHILD(picker, QComboBox, &view, "categoryPicker");
        FIND_CHILD(results, QListView, &view, "resultList");
        QAbstractItemModelTester tester(results->model());
        QCOMPARE(picker->count(), 3);
        QCOMPARE(picker->itemText(0), QStringLiteral("All Categories"));
        QCOMPARE(picker->currentIndex(), 0);
        QTest::keyClicks(field, QStringLiteral("milk"));
        QVERIFY(settled(view));
        QCOMPARE(results->model()->rowCount(), 2);
        picker->setCurrentIndex(2);
        emit picker->activated(2);
        QCOMPARE(view.selectedCategoryId(), uuidText(b.id));
        QVERIFY(settled(view));
        QCOMPARE(results->model()->rowCount(), 1);
        QCOMPARE(results->model()->index(0, 0).data().toString(), QStringLiteral("milk in b"));
        QCOMPARE(results->model()->index(0, 0).data(SearchResultListModel::CategoryNameRole).toString(),
                 QStringLiteral("B"));

        // Notes written elsewhere while the sheet is open show up.
        f.chattingInput().setMessageText(QStringLiteral("more milk"));
        f.chattingInput().sendMessage(b, true);
        QTRY_COMPARE(results->model()->rowCount(), 2);
    }

    void choosingAResultHandsItBackOnceAndStaysOpen()
    {
        AppFixture f;
        const Note note = f.addNote(QStringLiteral("pick me"), at(0));
        f.content().fetchNotes();
        SearchView view(f.content(), f.pictures(), f.categories(), QString());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy chosen(&view, &SearchView::noteSelected);
        FIND_CHILD(field, QLineEdit, &view, "queryField");
        FIND_CHILD(results, QListView, &view, "resultList");
        QTest::keyClicks(field, QStringLiteral("pick"));
        QVERIFY(settled(view));
        QCoreApplication::processEvents();
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {},
                          results->visualRect(results->model()->index(0, 0)).center());
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.first().at(0).toUuid(), note.id);
        QVERIFY(view.isVisible());
        FIND_CHILD(close, QToolButton, &view, "closeButton");
        QCOMPARE(close->accessibleName(), QStringLiteral("Close"));
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!view.isVisible());
        QCOMPARE(chosen.count(), 1);
    }

    void showsTheResultsOfTheLatestQueryOnly()
    {
        AppFixture f;
        const int notes = 600;
        for (int i = 0; i < notes; ++i)
            f.addNote(i % 2 ? QStringLiteral("milk %1").arg(i) : QStringLiteral("mint %1").arg(i), at(i));
        f.addNote(QStringLiteral("milky way"), at(5000));
        f.content().fetchNotes();
        SearchView view(f.content(), f.pictures(), f.categories(), QStringLiteral("all"));
        view.show();
        FIND_CHILD(field, QLineEdit, &view, "queryField");
        FIND_CHILD(results, QListView, &view, "resultList");
        QAbstractItemModelTester tester(results->model());
        // What the list held each time results came in, and for which text.
        QList<QPair<QString, QStringList>> shown;
        connect(&view, &SearchView::resultsShown, this, [&] { shown.append({field->text(), shownTexts(results)}); });

        // Typed faster than the searches run: "m", "mi", "mil", "milk", "milky".
        QTest::keyClicks(field, QStringLiteral("milky"));
        QVERIFY(view.isSearching());
        QVERIFY(settled(view));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first, QStringLiteral("milky"));
        QCOMPARE(shown.first().second, QStringList{QStringLiteral("milky way")});

        // A search started while an older one runs: only the newer one shows.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(field, Qt::Key_Backspace);
        QCoreApplication::processEvents();
        QTest::keyClicks(field, QStringLiteral("nt 1"));
        QVERIFY(settled(view));
        QCOMPARE(shown.last().first, QStringLiteral("mint 1"));
        for (const auto &[text, rows] : std::as_const(shown)) {
            QVERIFY2(!rows.isEmpty(), qPrintable(text));
            for (const QString &row : rows)
                QVERIFY2(row.contains(text, Qt::CaseInsensitive), qPrintable(text + QStringLiteral(": ") + row));
        }
        int mintOnes = 0;
        for (int i = 0; i < notes; i += 2)
            mintOnes += QString::number(i).startsWith(QLatin1Char('1')) ? 1 : 0;
        QCOMPARE(shownTexts(results).size(), mintOnes);
        QCOMPARE(shownTexts(results).first(), QStringLiteral("mint 198"));
    }

    // Each keystroke, however many notes answer it: every frame on the screen
    // until its rows are drawn shows the sheet's empty state or rows, never a
    // list with nothing in it; a letter more shows at once, before its search
    // answers, the newest of the rows found already that answer it too.
    void aQueryNeverLeavesTheListBlank()
    {
        AppFixture f;
        constexpr int stored = 3000;
        QVERIFY(f.store().write([&](StoreTransaction &tx) {
            for (int i = 0; i < stored; ++i)
                tx.insert(Note(i % 2 ? QStringLiteral("milk %1").arg(i) : QStringLiteral("mint %1").arg(i), at(i)));
        }));
        f.content().fetchNotes();
        SearchView view(f.content(), f.pictures(), f.categories(), QStringLiteral("all"));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        FIND_CHILD(field, QLineEdit, &view, "queryField");
        FIND_CHILD(results, QListView, &view, "resultList");
        QAbstractItemModelTester tester(results->model());
        QString answered;
        connect(&view, &SearchView::resultsShown, this, [&] { answered = field->text(); });
        ScreenFrames frames(&view);
        // The rows the list holds now, without asking for more.
        const auto held = [&] {
            QStringList rows;
            for (int row = 0; row < results->model()->rowCount(); ++row)
                rows.append(results->model()->index(row, 0).data().toString());
            return rows;
        };

        // A key typed, then every frame read off the screen until one shows
        // the rows of its query's answer: how many showed a blank list. What
        // the list held right after the key is kept.
        QStringList heldAtKey;
        bool searchingAtKey = false;
        const auto blankFramesAfter = [&](Qt::Key key, const QString &query) {
            frames.takeFrame();
            QTest::keyClick(field, key);
            heldAtKey = held();
            searchingAtKey = view.isSearching();
            if (field->text() != query)
                return -1;
            int blankFrames = 0;
            const bool shown = QTest::qWaitFor(
                [&] {
                    if (!frames.takeFrame() || !results->isVisible())
                        return false;
                    if (ScreenPixels::blank(ScreenPixels::shown(results->viewport()))) {
                        ++blankFrames;
                        return false;
                    }
                    return answered == query;
                },
                10000);
            return shown ? blankFrames : -1;
        };

        QCOMPARE(blankFramesAfter(Qt::Key_M, QStringLiteral("m")), 0);
        QCOMPARE(blankFramesAfter(Qt::Key_I, QStringLiteral("mi")), 0);
        QCOMPARE(blankFramesAfter(Qt::Key_L, QStringLiteral("mil")), 0);
        // Before its search answered: the rows of "mi" that hold "mil", newest
        // first.
        const QStringList newest = contents(f.content().allNotes(),
                                            NoteSearch::results(f.content().allNotes(), NoteSearch::Kind::text,
                                                                QStringLiteral("mil"), QStringLiteral("all"), {}));
        QVERIFY(searchingAtKey);
        QVERIFY(!heldAtKey.isEmpty());
        QCOMPARE(heldAtKey, newest.mid(0, heldAtKey.size()));
        QVERIFY(settled(view));

        // Scrolled to its end again and again, the list asks for the rest of
        // the rows until the oldest; a letter less from there draws rows too.
        QVERIFY(QTest::qWaitFor(
            [&] {
                results->verticalScrollBar()->setValue(results->verticalScrollBar()->maximum());
                return results->model()->rowCount() == stored / 2;
            },
            20000));
        QCOMPARE(results->model()->index(stored / 2 - 1, 0).data().toString(), QStringLiteral("milk 1"));
        QCOMPARE(blankFramesAfter(Qt::Key_Backspace, QStringLiteral("mi")), 0);
    }

    // While the older notes still load, the first search shows its newest
    // results over every note at once, answered by the store, then the rest;
    // an older keystroke's answer never shows; once the notes are in, the rows
    // stay as they are.
    void whileNotesLoadTheStoreAnswersOverEveryNote()
    {
        AppFixture f;
        constexpr int stored = 10000;
        QVERIFY(f.store().write([&](StoreTransaction &tx) {
            for (int i = 0; i < stored; ++i)
                tx.insert(Note(i % 2 ? QStringLiteral("milk %1").arg(i) : QStringLiteral("mint %1").arg(i), at(i)));
        }));
        ContentViewModel notes(f.store(), ContentViewModel::InStages{20});
        NotePictures pictures(notes.noteList(), f.store());
        QVERIFY(notes.isLoadingNotes());
        SearchView view(notes, pictures, f.categories(), QStringLiteral("all"));
        view.show();
        FIND_CHILD(field, QLineEdit, &view, "queryField");
        FIND_CHILD(results, QListView, &view, "resultList");
        QAbstractItemModelTester tester(results->model());
        struct Shown {
            QString text;
            bool loading = false;
            QStringList rows;
        };
        QList<Shown> shown;
        connect(&view, &SearchView::resultsShown, this, [&] {
            shown.append({field->text(), notes.isLoadingNotes(), shownTexts(results)});
        });

        // Typed before any answer came: each keystroke voids the one before.
        QTest::keyClicks(field, QStringLiteral("milk 9"));
        QVERIFY(QTest::qWaitFor([&] { return !shown.isEmpty(); }, defaultWaitMs));
        QSignalSpy resets(results->model(), &QAbstractItemModel::modelReset);
        QVERIFY(QTest::qWaitFor([&] { return !notes.isLoadingNotes(); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return !shown.last().loading && !view.isSearching(); }, defaultWaitMs));

        // 9, 91 to 99, 901 to 999 and 9001 to 9999, odd ones: newest first.
        const QList<QUuid> expected = NoteSearch::results(notes.allNotes(), NoteSearch::Kind::text,
                                                          QStringLiteral("milk 9"), QStringLiteral("all"), {});
        QCOMPARE(expected.size(), 1 + 5 + 50 + 500);
        const QStringList expectedTexts = contents(notes.allNotes(), expected);
        QVERIFY(shown.first().loading);
        QCOMPARE(shown.first().rows, expectedTexts.mid(0, 100));
        for (const Shown &one : std::as_const(shown))
            QCOMPARE(one.text, QStringLiteral("milk 9"));
        QCOMPARE(shownTexts(results), expectedTexts);
        QCOMPARE(resets.size(), 0);
    }

    // A text row keeps the note's own line breaks, wraps long lines at words
    // and shows at most its lines, the last elided when text is left over: no
    // line is drawn over another.
    void textRowLinesFollowTheNotesBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected"); // empty: only the checks below
        QTest::newRow("two lines") << "milk\nbread" << QStringList{"milk", "bread"};
        QTest::newRow("lines ended the Windows way") << "milk\r\nbread" << QStringList{"milk", "bread"};
        QTest::newRow("more lines than shown") << "one\ntwo\nthree\nfour" << QStringList{"one", "two", "three…"};
        QTest::newRow("a long line wraps") << QString("word ").repeated(60).trimmed() << QStringList();
        QTest::newRow("a long line, then a break") << QString("word ").repeated(60) + "\nlast" << QStringList();
    }

    void textRowLinesFollowTheNotesBreaks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        const QFont font;
        const int width = 200;
        const QStringList lines = SearchResultDelegate::textLines(text, font, width, 3);
        if (!expected.isEmpty())
            QCOMPARE(lines, expected);
        QVERIFY(lines.size() <= 3);
        const QFontMetrics metrics(font);
        for (const QString &line : lines) {
            QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QChar::LineSeparator), qPrintable(line));
            QVERIFY2(metrics.horizontalAdvance(line.trimmed()) <= width, qPrintable(line));
        }
        if (expected.isEmpty())
            QVERIFY2(lines.size() == 3 && lines.last().endsWith(QStringLiteral("…")), qPrintable(lines.join('|')));
    }

    void textRowShowsTheMatch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("elided");
        const QString lines = QStringLiteral("line\n").repeated(8);
        const QString words = QStringLiteral("word ").repeated(90);
        QTest::newRow("a short note") << "milk" << false;
        QTest::newRow("match on the first line of many") << "milk\n" + lines << true;
        QTest::newRow("match past the third line") << lines + "milk\n" + lines << true;
        QTest::newRow("match on the very last line") << lines + "milk" << false;
        QTest::newRow("match deep in a long wrapped line") << words + "milk " + words << true;
        QTest::newRow("match as a reply shows it") << "**Summary**\n\n" + lines + "the milk" + lines << true;
        QTest::newRow("match in a reply of paragraphs")
            << "**Summary**\n\none\n\ntwo\n\nthree\n\nfour\n\nthe milk\n\nsix\n\nseven" << true;
        // A reply's Markdown makes paragraphs of blocks with space between; a
        // typed note keeps its blank lines as lines of their own.
        QTest::newRow("match in a note of paragraphs")
            << "one\n\ntwo\n\nthree\n\nfour\n\nthe milk\n\nsix\n\nseven" << true;
    }

    // A text row shows at most three lines of the note, and the query's match
    // among them however far down the note it is; text left over is marked by
    // "…" at the end of the last line shown.
    void textRowShowsTheMatch()
    {
        QFETCH(QString, text);
        QFETCH(bool, elided);
        const int width = 300;
        Note note(text, at(0));
        if (text.startsWith(QStringLiteral("**")))
            note.isResponse = true;
        const SearchResultDelegate::TextPreview preview = SearchResultDelegate::textPreview(note, width, "milk");
        QTextDocument &document = *preview.block.document;
        const QTextCursor match = document.find(QStringLiteral("milk"));
        QVERIFY(!match.isNull());
        const QTextBlock block = match.block();
        const QTextLine line = block.layout()->lineForTextPosition(match.selectionStart() - block.position());
        const qreal top = preview.block.rect.top() + document.documentLayout()->blockBoundingRect(block).top() + line.y();
        QVERIFY2(top >= preview.from && top + line.height() <= preview.to + 1,
                 qPrintable(QStringLiteral("match at %1, shown %2..%3").arg(top).arg(preview.from).arg(preview.to)));
        // Three lines of text when the note has them; blank lines between
        // paragraphs do not count.
        int shown = 0;
        int lines = 0;
        for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
            const qreal y = preview.block.rect.top() + document.documentLayout()->blockBoundingRect(b).top();
            for (int i = 0; !b.text().trimmed().isEmpty() && i < b.layout()->lineCount(); ++i, ++lines) {
                const qreal lineTop = y + b.layout()->lineAt(i).y();
                shown += lineTop >= preview.from - 0.5 && lineTop < preview.to - 0.5 ? 1 : 0;
            }
        }
        QCOMPARE(shown, std::min(3, lines));
        QCOMPARE(preview.elided, elided);
        if (elided) {
            QVERIFY(preview.ellipsis.right() <= width + 1);
            QVERIFY(qAbs(preview.ellipsis.bottom() - preview.to) <= 1);
        }
    }

    // A row laid out for one query shows the lines of the next query's match,
    // as a row laid out for that query alone does (its text stays laid out).
    void aNewQueryMovesTheLinesARowShows()
    {
        AppFixture f;
        QString text = QStringLiteral("alpha");
        for (int i = 0; i < 8; ++i)
            text += QStringLiteral("\nline %1").arg(i);
        text += QStringLiteral("\nomega\nlast");
        f.addNote(text, at(100));
        // Rows enough for the scroll bar: rows are measured and drawn at one width.
        for (int i = 0; i < 30; ++i)
            f.addNote(QStringLiteral("alpha and omega"), at(i));
        f.content().fetchNotes();
        // The first row as drawn, once the list has laid it out.
        const auto rowImage = [](SearchView &view) {
            auto *results = view.findChild<QListView *>(QStringLiteral("resultList"));
            QImage image;
            const bool drawn =
                results && shownTexts(results).size() == 31 && QTest::qWaitFor([&] {
                    image = results->viewport()->grab(results->visualRect(results->model()->index(0, 0))).toImage();
                    for (int y = 0; y < image.height(); ++y) {
                        for (int x = 0; x < image.width(); ++x) {
                            if (image.pixel(x, y) != image.pixel(0, 0))
                                return true;
                        }
                    }
                    return false;
                });
            return drawn ? image : QImage();
        };
        SearchView first(f.content(), f.pictures(), f.categories(), QStringLiteral("all"));
        QVERIFY(searchOnScreen(first, QStringLiteral("alpha")));
        const QImage alpha = rowImage(first);
        FIND_CHILD(field, QLineEdit, &first, "queryField");
        field->clear();
        QTest::keyClicks(field, QStringLiteral("omega"));
        QVERIFY(settled(first));
        const QImage omegaAfterAlpha = rowImage(first);
        first.close();

        SearchView second(f.content(), f.pictures(), f.categories(), QStringLiteral("all"));
        QVERIFY(searchOnScreen(second, QStringLiteral("omega")));
        const QImage omega = rowImage(second);
        QVERIFY(!alpha.isNull() && !omega.isNull());
        QVERIFY(omega != alpha);
        QVERIFY(omegaAfterAlpha == omega);
    }

    // A row's height is measured again when its note changes: an edit that adds
    // lines gets the room for them.
    void rowHeightFollowsAnEdit()
    {
        AppFixture f;
        const Note note = f.addNote(QStringLiteral("milk"), at(0));
        f.content().fetchNotes();
        SearchView view(f.content(), f.pictures(), f.categories(), QStringLiteral("all"));
        QVERIFY(searchOnScreen(view, QStringLiteral("milk")));
        FIND_CHILD(results, QListView, &view, "resultList");
        QCOMPARE(results->model()->rowCount(), 1);
        const int oneLine = results->visualRect(results->model()->index(0, 0)).height();

        f.content().updateNoteContent(*f.content().note(note.id), QStringLiteral("milk\nbread\neggs"), std::nullopt);
        QVERIFY(settled(view));
        QTRY_COMPARE(results->model()->rowCount(), 1);
        QTRY_VERIFY(results->visualRect(results->model()->index(0, 0)).height()
                    >= oneLine + 2 * QFontMetrics(results->font()).lineSpacing() - 2);
    }

    // Each row closes with a hairline along its bottom edge, from its text's
    // left edge to its right: a blended one-pixel line drawn on the edge, half
    // on the row's last pixel row and half on the row above it.
    void aRowClosesWithItsHairline()
    {
        AppFixture f;
        f.addNote(QStringLiteral("milk"), at(0));
        f.addNote(QStringLiteral("milk\nbread\neggs"), at(1));
        f.content().fetchNotes();
        SearchView view(f.content(), f.pictures(), f.categories(), QStringLiteral("all"));
        QVERIFY(searchOnScreen(view, QStringLiteral("milk")));
        FIND_CHILD(results, QListView, &view, "resultList");
        QCOMPARE(results->model()->rowCount(), 2);
        const QImage shown = results->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage expected = shown;
        QColor hairline = results->palette().color(QPalette::Text);
        hairline.setAlphaF(0.08);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(hairline);
        for (int row = 0; row < 2; ++row) {
            const QRect rect = results->visualRect(results->model()->index(row, 0));
            QVERIFY(rect.bottom() < shown.height());
            const QColor ground = shown.pixelColor(rect.left() + 2, rect.bottom());
            QVERIFY(shown.pixelColor(rect.left() + 40, rect.bottom()) != ground);
            painter.fillRect(QRect(rect.left(), rect.bottom() - 1, rect.width(), 2), ground);
            painter.drawLine(rect.bottomLeft() + QPoint(12, 0), rect.bottomRight());
        }
        painter.end();
        QCOMPARE(shown, expected);
    }

    // A link row's thumbnail is read and decoded off the GUI thread, as the
    // timeline's are, and its row is drawn again once it is in.
    void linkThumbnailComesInOffTheGuiThread()
    {
        AppFixture f;
        Note link(QStringLiteral("https://milk.example"), at(0), std::nullopt, std::nullopt, std::nullopt,
                  Note::NoteType::link);
        link.linkURL = QStringLiteral("https://milk.example");
        link.linkTitle = QStringLiteral("Milk");
        link.linkImageData = AppFixture::png(QSize(80, 40), Qt::blue);
        QVERIFY(f.store().insert(link));
        f.content().fetchNotes();
        SearchView view(f.content(), f.pictures(), f.categories(), QStringLiteral("all"));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        FIND_CHILD(linkKind, QPushButton, &view, "linkKindButton");
        FIND_CHILD(results, QListView, &view, "resultList");
        auto *delegate = qobject_cast<SearchResultDelegate *>(results->itemDelegate());
        QVERIFY(delegate);
        QSignalSpy ready(delegate, &SearchResultDelegate::thumbnailReady);
        linkKind->click();
        QVERIFY(settled(view));
        QCOMPARE(results->model()->rowCount(), 1);
        results->viewport()->repaint();
        QTRY_COMPARE(ready.size(), 1);
    }

    void aResultDeletedMeanwhileLeavesItsRow()
    {
        AppFixture f;
        f.addNote(QStringLiteral("milk one"), at(0));
        const Note gone = f.addNote(QStringLiteral("milk two"), at(1));
        f.content().fetchNotes();
        SearchView view(f.content(), f.pictures(), f.categories(), QStringLiteral("all"));
        QVERIFY(searchOnScreen(view, QStringLiteral("milk")));
        FIND_CHILD(results, QListView, &view, "resultList");
        QCOMPARE(shownTexts(results), (QStringList{QStringLiteral("milk two"), QStringLiteral("milk one")}));

        // The rows look their notes up: until the next search has run, the row of
        // a deleted note is drawn empty rather than from a copy kept aside.
        f.content().deleteNote(gone.id);
        QVERIFY(view.isSearching());
        QCOMPARE(results->model()->index(0, 0).data().toString(), QString());
        results->viewport()->repaint();
        QVERIFY(settled(view));
        QCOMPARE(shownTexts(results), QStringList{QStringLiteral("milk one")});
    }

    void imageGridDecodesCellsAndDropsBrokenOnes()
    {
        AppFixture f;
        const QString base = *AttachmentFileStore::baseDirectory();
        QDir().mkpath(base + QStringLiteral("/notes/img"));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(base + QStringLiteral("/notes/img/good.png")));
        QFile broken(base + QStringLiteral("/notes/img/broken.png"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not an image");
        broken.close();

        Note note(QString(), at(0), std::nullopt, std::nullopt, std::nullopt, Note::NoteType::image);
        QVERIFY(f.store().insert(note));
        QList<NoteAttachment> attachments;
        for (const QString name : {QStringLiteral("good.png"), QStringLiteral("broken.png")}) {
            attachments.append(NoteAttachment(NoteAttachment::Kind::image, name, QStringLiteral("image/png"), 10,
                                              QStringLiteral("notes/img/") + name, std::nullopt, note.id));
        }
        QVERIFY(f.content().addAttachments(note.id, attachments));
        f.content().fetchNotes();

        SearchView view(f.content(), f.pictures(), f.categories(), QStringLiteral("all"));
        view.show();
        FIND_CHILD(imageButton, QPushButton, &view, "imageKindButton");
        FIND_CHILD(grid, QListView, &view, "imageGrid");
        QAbstractItemModelTester tester(grid->model());
        QTest::mouseClick(imageButton, Qt::LeftButton);
        QVERIFY(settled(view));
        QCOMPARE(grid->model()->rowCount(), 2);
        for (int row = 0; row < 2; ++row)
            grid->model()->index(row, 0).data(Qt::DecorationRole);
        QTRY_COMPARE(grid->model()->rowCount(), 1);
        QTRY_VERIFY(!grid->model()->index(0, 0).data(Qt::DecorationRole).value<QImage>().isNull());
        QCOMPARE(grid->model()->index(0, 0).data(SearchImageListModel::CellIdRole).toString(),
                 uuidText(note.id) + QStringLiteral("-0"));
        QSignalSpy chosen(&view, &SearchView::noteSelected);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
        QCOMPARE(chosen.count(), 1);
    }

    // Every picture gets a cell of one size, square, whatever its shape: a wide
    // or a tall one fills its own cell, cut to it, and reaches into no other.
    // Each picture is one colour, so the painted grid tells which is where. A
    // picture painted past its cell shows only where no later cell paints over
    // it: the wide one is on the last row, with empty grid to its right.
    void imageCellsAreAllOneSquare()
    {
        AppFixture f;
        const QString base = *AttachmentFileStore::baseDirectory();
        QDir().mkpath(base + QStringLiteral("/notes/img"));
        const struct {
            QSize size;
            QColor colour;
        } shapes[] = {
            {{1200, 300}, QColor(0xF0, 0x90, 0x20)}, {{64, 48}, QColor(0xE0, 0x40, 0x40)},
            {{40, 900}, QColor(0x30, 0x90, 0x30)},   {{2000, 20}, QColor(0x80, 0x30, 0xC0)},
            {{50, 50}, QColor(0x20, 0x60, 0xE0)},    {{300, 200}, QColor(0x20, 0xB0, 0xB0)},
            {{7, 600}, QColor(0xB0, 0xB0, 0x20)},
        };
        QList<QColor> expected;
        for (int i = 0; i < int(std::size(shapes)); ++i) {
            QImage image(shapes[i].size, QImage::Format_RGB32);
            image.fill(shapes[i].colour);
            const QString name = QStringLiteral("shape%1.png").arg(i);
            QVERIFY(image.save(base + QStringLiteral("/notes/img/") + name));
            Note note(QStringLiteral("picture %1").arg(i), at(i), std::nullopt, std::nullopt, std::nullopt,
                      Note::NoteType::image);
            QVERIFY(f.store().insert(note));
            QVERIFY(f.content().addAttachments(
                note.id,
                {NoteAttachment(NoteAttachment::Kind::image, name, QStringLiteral("image/png"), 10,
                                QStringLiteral("notes/img/") + name, std::nullopt, note.id)}));
        }
        f.content().fetchNotes();

        SearchView view(f.content(), f.pictures(), f.categories(), QStringLiteral("all"));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        FIND_CHILD(imageButton, QPushButton, &view, "imageKindButton");
        FIND_CHILD(grid, QListView, &view, "imageGrid");
        QTest::mouseClick(imageButton, Qt::LeftButton);
        QVERIFY(settled(view));
        const int count = grid->model()->rowCount();
        QCOMPARE(count, int(std::size(shapes)));
        for (int row = 0; row < count; ++row) {
            const QModelIndex cell = grid->model()->index(row, 0);
            cell.data(Qt::DecorationRole);
            QTRY_VERIFY(!cell.data(Qt::DecorationRole).value<QImage>().isNull());
        }
        // The pointer away: no cell is lit.
        QTest::mouseMove(&view, QPoint(1, 1));
        const QImage shot = grid->viewport()->grab().toImage();
        const QSize side(SearchImageListModel::cellSide, SearchImageListModel::cellSide);
        QList<QRect> cells;
        for (int row = 0; row < count; ++row) {
            const QModelIndex cell = grid->model()->index(row, 0);
            const QRect rect = grid->visualRect(cell);
            QCOMPARE(rect.size(), side);
            for (const QRect &other : std::as_const(cells))
                QVERIFY2(!rect.intersects(other), qPrintable(QStringLiteral("cell %1 overlaps another").arg(row)));
            cells.append(rect);
            // Which picture the cell holds, told by its colour in the model's own image.
            const QColor colour = cell.data(Qt::DecorationRole).value<QImage>().pixelColor(0, 0);
            int foreign = 0;
            int own = 0;
            // The shot is in device pixels: a screen's scale makes each point several.
            const qreal ratio = shot.devicePixelRatio();
            const QRect painted = QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio).toAlignedRect();
            const QRect inside = painted.adjusted(1, 1, -1, -1) & shot.rect();
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    const QColor pixel = shot.pixelColor(x, y);
                    if (qAbs(pixel.red() - colour.red()) + qAbs(pixel.green() - colour.green())
                            + qAbs(pixel.blue() - colour.blue())
                        < 24)
                        ++own;
                    else
                        ++foreign;
                }
            }
            int outside = 0;
            for (int y = 0; y < shot.height(); ++y) {
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor pixel = shot.pixelColor(x, y);
                    if (!painted.contains(x, y)
                        && qAbs(pixel.red() - colour.red()) + qAbs(pixel.green() - colour.green())
                                + qAbs(pixel.blue() - colour.blue())
                            < 24)
                        ++outside;
                }
            }
            QVERIFY2(outside == 0,
                     qPrintable(QStringLiteral("cell %1 (%2) at %3,%4: %5 pixels of its picture outside it")
                                    .arg(row)
                                    .arg(colour.name())
                                    .arg(rect.x())
                                    .arg(rect.y())
                                    .arg(outside)));
            QVERIFY2(foreign == 0 && own == inside.width() * inside.height(),
                     qPrintable(QStringLiteral("cell %1 (%2) at %3,%4: %5 pixels of its picture, %6 of another")
                                    .arg(row)
                                    .arg(colour.name())
                                    .arg(rect.x())
                                    .arg(rect.y())
                                    .arg(own)
                                    .arg(foreign)));
        }
        // Five to a row, left to right.
        QCOMPARE(cells.at(1).topLeft(), cells.at(0).topRight() + QPoint(1, 0));
        QCOMPARE(cells.at(5).topLeft(), cells.at(0).bottomLeft() + QPoint(0, 1));
    }

    // A picture cell is named, to who cannot see it, by the note's text, or by
    // the picture's file name when the note has none.
    void imageCellsAreNamed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("note with text") << "Beach at dusk\nwith Sam"
                                        << "Beach at dusk with Sam";
        QTest::newRow("picture alone") << ""
                                       << "good.png";
    }

    void imageCellsAreNamed()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        AppFixture f;
        addPhotoNote(f, text);
        SearchView view(f.content(), f.pictures(), f.categories(), QStringLiteral("all"));
        const QModelIndex cell = shownGridCell(view);
        QVERIFY(cell.isValid());
        FIND_CHILD(grid, QListView, &view, "imageGrid");
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(list && list->childCount() == 1);
        QCOMPARE(list->child(0)->text(QAccessible::Name), name);
    }

    // The grid shows the pictures the timeline decoded, and what it decodes
    // the timeline finds decoded: one cache, one decode per picture.
    void imageGridSharesTheTimelinesPictures()
    {
        AppFixture f;
        addPhotoNote(f);
        BubbleImageCache images(f.pictures());
        SearchView view(f.content(), f.pictures(), f.categories(), QStringLiteral("all"), nullptr, &images);
        const QModelIndex cell = shownGridCell(view);
        QVERIFY(cell.isValid());
        const int decodes = images.decodeCount();
        QCOMPARE(decodes, 1);
        const QSize target = cell.data(Qt::DecorationRole).value<QImage>().size();
        QVERIFY(!target.isEmpty());
        cell.data(Qt::DecorationRole);
        QCOMPARE(images.decodeCount(), decodes);
    }

    // The grid's pictures leave the shared cache with the sheet, so that they
    // do not stay in memory beside the timeline's; the timeline's stay decoded.
    void closingTheSheetLetsGoOfTheGridsPictures()
    {
        AppFixture f;
        const Note note = *f.content().note(addPhotoNote(f).id);
        BubbleImageCache images(f.pictures());
        const QSize bubbleTarget(192, 192);
        images.image(note, 0, bubbleTarget);
        QTRY_VERIFY(!images.image(note, 0, bubbleTarget).isNull());
        auto *view = new SearchView(f.content(), f.pictures(), f.categories(), QStringLiteral("all"), nullptr, &images);
        const QModelIndex cell = shownGridCell(*view);
        QVERIFY(cell.isValid());
        QCOMPARE(images.decodeCount(), 2);

        delete view;
        QVERIFY(!images.image(note, 0, bubbleTarget).isNull());
        const QSize gridTarget(2 * SearchImageListModel::cellSide, 2 * SearchImageListModel::cellSide);
        QVERIFY(images.image(note, 0, gridTarget).isNull());
        QCOMPARE(images.decodeCount(), 3);
    }
};

QTEST_MAIN(TestSearchView)
#include "TestSearchView.moc"
