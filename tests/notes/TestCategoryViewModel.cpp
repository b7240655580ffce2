#include "NotesFixture.h"

#include "notes/CategoryViewModel.h"
#include "notes/ContentViewModel.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

QStringList names(const QList<Category> &categories)
{
    QStringList out;
    for (const Category &c : categories)
        out.append(c.name);
    return out;
}

Category storedCategory(NotesFixture &f, const QString &name, int minute, std::optional<bool> pinned)
{
    Category category(name, QStringLiteral("#007AFF"));
    category.createdAt = NotesFixture::at(minute);
    category.stickToTop = pinned;
    if (!f.store().insert(category))
        qFatal("cannot store a test category");
    return category;
}

} // namespace

class TestCategoryViewModel : public QObject
{
    Q_OBJECT

private slots:
    void pinnedFirstThenOldestFirst()
    {
        NotesFixture f;
        QVERIFY(CategoryViewModel(f.store()).categories().isEmpty());

        const Category t2 = storedCategory(f, QStringLiteral("t2"), 2, false);
        storedCategory(f, QStringLiteral("t3"), 3, true);
        storedCategory(f, QStringLiteral("t1"), 1, std::nullopt);
        CategoryViewModel model(f.store());
        QCOMPARE(names(model.categories()), QStringList({"t3", "t1", "t2"}));

        model.toggleStickToTop(t2);
        QCOMPARE(names(model.categories()), QStringList({"t2", "t3", "t1"}));

        model.addCategory(QStringLiteral("new pinned"), QStringLiteral("#FF0000"), true);
        model.addCategory(QStringLiteral("new"), QStringLiteral("#00FF00"), false);
        QCOMPARE(names(model.categories()), QStringList({"t2", "t3", "new pinned", "t1", "new"}));
        QCOMPARE(model.categories().at(2).color, QStringLiteral("#FF0000"));
        QCOMPARE(model.categories().at(2).inputMode(), InputMode::note);
    }

    void togglingAnAbsentPinGivesTrueThenFalse()
    {
        NotesFixture f;
        storedCategory(f, QStringLiteral("c"), 1, std::nullopt);
        CategoryViewModel model(f.store());
        model.toggleStickToTop(model.categories().first());
        QCOMPARE(model.categories().first().stickToTop, std::optional<bool>(true));
        model.toggleStickToTop(model.categories().first());
        QCOMPARE(model.categories().first().stickToTop, std::optional<bool>(false));
        QCOMPARE(f.store().fetchCategories()->first().stickToTop, std::optional<bool>(false));
    }

    void updatingOnlyTheColourSavesAndRefetches()
    {
        NotesFixture f;
        const Category c = storedCategory(f, QStringLiteral("c"), 1, false);
        CategoryViewModel model(f.store());
        QSignalSpy spy(&model, &CategoryViewModel::categoriesChanged);
        model.updateCategory(c, QStringLiteral("c"), QStringLiteral("#123456"), false);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(model.categories().first().color, QStringLiteral("#123456"));
        QCOMPARE(f.store().fetchCategories()->first().color, QStringLiteral("#123456"));
    }

    void deletingKeepsNotesAndDropsSelections()
    {
        NotesFixture f;
        const Category work = storedCategory(f, QStringLiteral("work"), 1, false);
        const Category home = storedCategory(f, QStringLiteral("home"), 2, false);
        const Note note = f.addNote(QStringLiteral("n"), 0, Note::NoteType::text, work.id);
        f.addNote(QStringLiteral("other"), 1, Note::NoteType::text, home.id);
        CategoryViewModel categories(f.store());
        ContentViewModel content(f.store());
        content.setSelectedCategory(work);
        categories.setEditingCategory(work);
        QCOMPARE(content.filteredNotes().size(), 1);

        categories.deleteCategory(work);
        QCOMPARE(names(categories.categories()), QStringList({"home"}));
        QCOMPARE(categories.editingCategory(), std::nullopt);
        QCOMPARE(content.selectedCategory(), std::nullopt);
        QCOMPARE(content.filteredNotes().size(), 2);
        const auto stored = f.store().fetchNote(note.id);
        QVERIFY(stored && *stored);
        QCOMPARE((*stored)->categoryId, std::nullopt);
        for (const Note &n : content.allNotes()) {
            if (n.id == note.id)
                QCOMPARE(n.categoryId, std::nullopt);
        }
    }

    // The composer stores a category's input mode itself; the selected category
    // and the list follow.
    void followsCategoriesWrittenByOthers()
    {
        NotesFixture f;
        Category c = storedCategory(f, QStringLiteral("c"), 1, false);
        CategoryViewModel categories(f.store());
        ContentViewModel content(f.store());
        content.setSelectedCategory(c);
        c.inputModeRawValue = QStringLiteral("event");
        QVERIFY(f.store().update(c));
        QCOMPARE(categories.categories().first().inputMode(), InputMode::event);
        QCOMPARE(content.selectedCategory()->inputMode(), InputMode::event);
    }

    void failedWriteChangesNothing()
    {
        NotesFixture f;
        const Category c = storedCategory(f, QStringLiteral("c"), 1, false);
        CategoryViewModel model(f.store());
        QVERIFY(f.breakWrites(QStringLiteral("Category")));
        QSignalSpy spy(&model, &CategoryViewModel::categoriesChanged);

        StdoutCapture out;
        model.toggleStickToTop(c);
        model.addCategory(QStringLiteral("new"), QStringLiteral("#000000"), false);
        model.deleteCategory(c);
        QCOMPARE(out.text(),
                 QStringLiteral("Error saving context: Cannot update Category: disk I/O error\n"
                                "Error saving context: Cannot insert into Category: disk I/O error\n"
                                "Error saving context: Cannot delete from Category: disk I/O error\n"));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(names(model.categories()), QStringList({"c"}));
        QCOMPARE(model.categories().first().stickToTop, std::optional<bool>(false));
        QCOMPARE(names(*f.store().fetchCategories()), QStringList({"c"}));
        QCOMPARE(f.store().fetchCategories()->first().stickToTop, std::optional<bool>(false));
    }
};

QTEST_GUILESS_MAIN(TestCategoryViewModel)
#include "TestCategoryViewModel.moc"
