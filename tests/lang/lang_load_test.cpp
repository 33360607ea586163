/*
 * Checks the built-in English table, the helpers that join texts or recognise a status line, and
 * Load_Language, which reads a named .lng file from one folder or a list of folders over the
 * built-in texts and falls back to English. Each LangLoad test writes files into a temporary
 * folder and calls load. That helper first marks the global Lang_Strings and Lang_Name with an
 * earlier language, so every expectation also proves that none of that state survives. The tests
 * share these globals, so each one fills the table itself before checking it. The LangQt tests map
 * language names to a QLocale and load Qt's own translations, skipping when Missing reports that
 * the platform lacks them.
 */
#include "lang_test_util.h"
#include "test_platform.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QTranslator>

namespace {

TEST(LangDefaults, EveryEntryHasItsEnglishTextWithItsBlanks) {
    // A one-entry leftover shows that Load_Default_Strings replaces the whole list rather than
    // filling it in place or appending to it.
    Lang_Strings = {"left over"};
    Load_Default_Strings();
    // ASSERT stops here on a wrong size, so the indexed reads below never go out of range.
    ASSERT_EQ(Lang_Strings.size(), Lang_Entry_Count);
    EXPECT_EQ(Lang_Count, Lang_Entry_Count);
    // The texts that are joined to others or framed by a group box keep their blanks.
    const std::map<int, QString> padded = {
        {leGB_Select_COM, " Select COM Port "},
        {leGB_SerPar, " Serial Parameters "},
        {leGB_Firmware, " Update Firmware "},
        {leL_Sel_Lang, "Selected Language : "},
        {leL_Page_Lang, "Page "},
        {leL_Page_Lang_Of, " / "},
        {leLang_Confirm_From, "Do you want to change the Language from "},
        {leLang_Confirm_To, " to "},
        {leLang_Confirm_End, "?"},
    };
    for (const auto& [entry, text] : padded)
        EXPECT_EQ(Lang_Strings[entry], text) << "entry " << entry;
    EXPECT_EQ(Lang_Strings[leBtn_Info], "Information");
    EXPECT_EQ(Lang_Strings[leLL_Update], "New Version Available. Click Here for more Details");
}

// The cases show that a run of digits in a status line matches the entry's number slots. A letter
// there, or any trailing text, fails, so the whole line must match.
TEST(LangDefaults, AStatusLineIsKnownByItsEntry) {
    Load_Default_Strings();
    const struct {
        const char* Text;
        TLang_Entry Entry;
        bool Shown;
    } Cases[] = {
        {"Writing firmware: 3 of 100 blocks", leWrite_Progress, true},
        {"Writing firmware: 3 of 100 blocks, 1:05 left", leWrite_Progress, false},
        {"Writing firmware: 3 of 100 blocks, 1:05 left", leWrite_Progress_Left, true},
        {"Writing firmware: x of 100 blocks", leWrite_Progress, false},
        // the brackets and the full stop of the entry are text, not pattern
        {"Writing firmware: the converter has not answered for 4 s (0 of 8 blocks)", leWrite_Silent, true},
        {"Writing firmware: the converter has not answered for 4 s 0 of 8 blocks", leWrite_Silent, false},
        {"Update Done", leUpdate_Done, true},
        {"Update Done!", leUpdate_Done, false},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Lang_Shown_As(C.Text, C.Entry), C.Shown) << C.Text;
}

TEST(LangDefaults, JoinedTexts) {
    Load_Default_Strings();
    // The page text is built from leL_Page_Lang, the page, leL_Page_Lang_Of and the count: "Page "
    // + "2" + " / " + "3".
    EXPECT_EQ(Lang_Page_Text(2, 3), "Page 2 / 3");
    EXPECT_EQ(Lang_Selected_Text("Deutsch"), "Selected Language : Deutsch");
    EXPECT_EQ(Lang_Confirm_Text("English", "Deutsch"),
              "Do you want to change the Language from English to Deutsch?");
}

class LangLoad : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.path(); }
    void put(const QString& Name, const QByteArray& Data) { write_file(dir.filePath(Name), Data); }

    // Loads Name from Folder (or folders) and returns the table; Name receives what
    // Load_Language leaves.
    template <class F> QStringList load(QString& Name, const F& Folder) {
        // Entry 6 and the name are set to values no load produces, so a load that kept either one
        // would fail the comparison.
        Lang_Strings = builtin_with({{6, "from an earlier language"}});
        Lang_Name = "an earlier language";
        Load_Language(Folder, Name);
        // Because this check sits in the helper, every LangLoad test also confirms that the global
        // name agrees with the name handed back.
        EXPECT_EQ(Lang_Name, Name); // what the table holds, after any fallback
        return Lang_Strings;
    }
};

TEST_F(LangLoad, NamedFileIsLoadedOverTheBuiltInTexts) {
    put("Deutsch.lng", "STR7 = Trennen");
    put("English.lng", "STR7 = not this one");
    QString name = "Deutsch";
    // nothing of the earlier language survives
    EXPECT_EQ(load(name, folder()), builtin_with({{7, "Trennen"}}));
    EXPECT_EQ(name, "Deutsch");
}

TEST_F(LangLoad, NameWithNonAsciiLetters) {
    put(QString::fromUtf8("Français.lng"), "STR7 = Déconnecter");
    QString name = QString::fromUtf8("Français");
    EXPECT_EQ(load(name, folder()), builtin_with({{7, QString::fromUtf8("Déconnecter")}}));
    EXPECT_EQ(name, QString::fromUtf8("Français"));
}

// After falling back, Name is rewritten to "English", so the caller learns which language the
// table really holds.
TEST_F(LangLoad, MissingFileFallsBackToEnglishFile) {
    put("English.lng", "STR7 = Log off");
    QString name = "Klingon";
    EXPECT_EQ(load(name, folder()), builtin_with({{7, "Log off"}}));
    EXPECT_EQ(name, "English");
}

// With no English file either, the name still becomes "English", because the built-in texts are
// English.
TEST_F(LangLoad, MissingFileWithoutEnglishFileKeepsBuiltInTexts) {
    put("Deutsch.lng", "STR7 = Trennen");
    QString name = "Klingon";
    EXPECT_EQ(load(name, folder()), builtin_table());
    EXPECT_EQ(name, "English");
}

TEST_F(LangLoad, NoLanguageFolder) {
    QString name = "Deutsch";
    // The LANGUAGE subfolder is never created, so the search folder itself is absent.
    EXPECT_EQ(load(name, dir.filePath("LANGUAGE")), builtin_table());
    EXPECT_EQ(name, "English");
}

TEST_F(LangLoad, FolderNamedLikeALanguageFileIsNoFile) {
    // A directory carrying the file's name is treated as missing, which sends the load to the
    // English file.
    ASSERT_TRUE(QDir(folder()).mkdir("Deutsch.lng"));
    put("English.lng", "STR7 = Log off");
    QString name = "Deutsch";
    EXPECT_EQ(load(name, folder()), builtin_with({{7, "Log off"}}));
    EXPECT_EQ(name, "English");
}

TEST(LangQt, ALanguageIsFoundByItsOwnNameOrItsEnglishOne) {
    const struct {
        const char* Name;
        QLocale::Language Language;
    } Cases[] = {
        {"English", QLocale::English},  {"Deutsch", QLocale::German},  {"Italiano", QLocale::Italian},
        {"Español", QLocale::Spanish},  {"Français", QLocale::French}, {"german", QLocale::German},
        {"Nederlands", QLocale::Dutch}, {"Klingon", QLocale::C},       {"", QLocale::C},
        {"Españ", QLocale::C},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Lang_Locale(QString::fromUtf8(C.Name)).language(), C.Language) << C.Name;
}

TEST(LangQt, QtsOwnTextsComeInTheLanguage) {
    // Missing returns the reason a need is unmet, or null when the test can run.
    if (const char* Why = Missing(TTest_Need::Qt_Translations)) GTEST_SKIP() << Why;
    QTranslator german;
    ASSERT_TRUE(Load_Qt_Translation(german, "Deutsch"));
    // "&Yes" in the QPlatformTheme context becomes "&Ja" only if a real German Qt catalogue was
    // loaded.
    EXPECT_EQ(german.translate("QPlatformTheme", "&Yes"), "&Ja");
    QTranslator unknown;
    // An unknown name loads nothing and leaves the translator empty.
    EXPECT_FALSE(Load_Qt_Translation(unknown, "Klingon"));
    EXPECT_TRUE(unknown.isEmpty());
}

TEST_F(LangLoad, FileTooLargeOrNoRegularFileIsMissing) {
    // The bound is on the file, whatever it holds: a valid line ahead of line ends.
    const QByteArray Past_Bound = "STR7 = too large" + QByteArray(Max_Lang_File_Bytes, '\n');
    // Seven bytes of "STR7 = " plus Max_Lang_File_Bytes - 7 'x' make exactly the bound, and this
    // file is read, so the bound is inclusive.
    const QByteArray At_Bound = "STR7 = " + QByteArray(Max_Lang_File_Bytes - 7, 'x');
    const struct {
        const char* Name;
        QByteArray Deutsch;
        QByteArray English;
        QStringList Table;
        const char* Language;
    } Cases[] = {
        {"chosen file too large", Past_Bound, "STR7 = Log off", builtin_with({{7, "Log off"}}), "English"},
        {"English file too large as well", Past_Bound, Past_Bound, builtin_table(), "English"},
        {"a file at the bound is read",
         At_Bound,
         {},
         builtin_with({{7, QString(Max_Lang_File_Bytes - 7, 'x')}}),
         "Deutsch"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each case gets its own folder, so the files of an earlier case cannot affect a later
        // one.
        QTemporaryDir Case_Dir;
        write_file(Case_Dir.filePath("Deutsch.lng"), C.Deutsch);
        // An empty English field means no English file exists for that case.
        if (!C.English.isEmpty()) write_file(Case_Dir.filePath("English.lng"), C.English);
        QString name = "Deutsch";
        EXPECT_EQ(load(name, Case_Dir.path()), C.Table);
        EXPECT_EQ(name.toStdString(), C.Language);
    }
}

// A pipe named like a language file would block the reader: it is missing, and English is used.
TEST_F(LangLoad, APipeNamedLikeTheChosenFileIsMissing) {
    if (const char* Why = Missing(TTest_Need::Named_Pipe)) GTEST_SKIP() << Why;
    QTemporaryDir Case_Dir;
    // encodeName gives the path's bytes in the file-system encoding for the pipe helper.
    ASSERT_TRUE(Make_Named_Pipe(QFile::encodeName(Case_Dir.filePath("Deutsch.lng")).toStdString()));
    write_file(Case_Dir.filePath("English.lng"), "STR7 = Log off");
    QString name = "Deutsch";
    EXPECT_EQ(load(name, Case_Dir.path()), builtin_with({{7, "Log off"}}));
    EXPECT_EQ(name.toStdString(), "English");
}

// An installed program keeps its languages in its own folder and the user's in another: the
// user's folder comes first and wins, and the fallback to English looks in both.
TEST_F(LangLoad, SeveralFoldersTheFirstThatHasTheFileWins) {
    QTemporaryDir shipped;
    write_file(shipped.filePath("Deutsch.lng"), "STR7 = Trennen");
    write_file(shipped.filePath("English.lng"), "STR7 = Log off");
    put("Deutsch.lng", "STR7 = Abmelden");
    put("Klingon.lng", "STR7 = mej");
    // The list order is the search order, so the user's folder is searched before the shipped one.
    const QStringList folders{folder(), shipped.path()};
    struct {
        const char* Asked;
        const char* Left;
        const char* Text;
    } cases[] = {
        {"Deutsch", "Deutsch", "Abmelden"}, // the user's own copy of a shipped language
        {"Klingon", "Klingon", "mej"},      // a language only the user has
        {"Vulcan", "English", "Log off"},   // missing everywhere: the shipped English file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Asked);
        QString name = c.Asked;
        EXPECT_EQ(load(name, folders), builtin_with({{7, c.Text}}));
        EXPECT_EQ(name, c.Left);
    }
    // Once the user's copy is removed, the same request finds the shipped German file instead of
    // falling back to English.
    QDir(folder()).remove("Deutsch.lng");
    QString name = "Deutsch";
    EXPECT_EQ(load(name, folders), builtin_with({{7, "Trennen"}}));
}

} // namespace
