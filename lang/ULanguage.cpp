#include "ULanguage.h"
#include "lang_texts.h"

#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTranslator>

#include <iterator>

QStringList Lang_Strings;
QString Lang_Name;
std::int32_t Lang_Count = 0;

namespace {

constexpr char16_t Pilcrow = u'\u00B6';

// A decimal whole number with an optional sign; anything else is no number.
bool to_whole_number(const QString& S, std::int32_t& Value) {
    qsizetype i = 0;
    bool negative = false;
    if (i < S.size() && (S[i] == u'+' || S[i] == u'-')) negative = S[i++] == u'-';
    if (i == S.size()) return false;
    std::int64_t v = 0;
    for (; i < S.size(); ++i) {
        const char16_t c = S[i].unicode();
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
        if (v > INT32_MAX) return false;
    }
    Value = static_cast<std::int32_t>(negative ? -v : v);
    return true;
}

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; its five unassigned bytes keep their
// own code, as Windows itself decodes them.
constexpr char16_t Cp1252_80_9F[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString decode_cp1252(const QByteArray& Data) {
    QString s(Data.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < Data.size(); ++i) {
        const auto b = static_cast<unsigned char>(Data[i]);
        s[i] = QChar(b >= 0x80 && b <= 0x9F ? Cp1252_80_9F[b - 0x80] : char16_t(b));
    }
    return s;
}

// The caller has cut the byte-order mark; a second one is text and must not be dropped too.
QString decode(QStringConverter::Encoding Encoding, const QByteArray& Data, bool* Valid = nullptr) {
    QStringDecoder decoder(Encoding,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString s = decoder.decode(Data);
    if (Valid) *Valid = !decoder.hasError();
    return s;
}

QString decode_lang_data(const QByteArray& Data) {
    if (Data.startsWith("\xEF\xBB\xBF")) return decode(QStringConverter::Utf8, Data.mid(3));
    if (Data.startsWith("\xFF\xFE")) return decode(QStringConverter::Utf16LE, Data.mid(2));
    if (Data.startsWith("\xFE\xFF")) return decode(QStringConverter::Utf16BE, Data.mid(2));
    // Without a mark: a file saved as UTF-8 on Linux reads as such; Windows-1252 bytes are
    // almost never valid UTF-8, so what fails is read in that code page.
    bool valid = false;
    QString s = decode(QStringConverter::Utf8, Data, &valid);
    return valid ? s : decode_cp1252(Data);
}

} // namespace

QString Trim_Low(const QString& S) {
    qsizetype first = 0;
    qsizetype last = S.size();
    while (first < last && S[first].unicode() <= 32)
        ++first;
    while (last > first && S[last - 1].unicode() <= 32)
        --last;
    return S.mid(first, last - first);
}

namespace {

// Calls Take for each line of the decoded text, without holding them all: a file of nothing but
// line ends would otherwise cost a string for each.
template <class F> void for_each_line(const QString& Text, F Take) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c != u'\r' && c != u'\n') continue;
        Take(QStringView(Text).mid(start, i - start));
        if (c == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < Text.size()) Take(QStringView(Text).mid(start));
}

} // namespace

QStringList Lang_File_Lines(const QByteArray& Data) {
    QStringList lines;
    for_each_line(decode_lang_data(Data), [&](QStringView Line) { lines.append(Line.toString()); });
    return lines;
}

bool Parse_Lang_Line(const QString& Line, std::int32_t Count, std::int32_t& Entry, QString& Text) {
    const QString line = Trim_Low(Line);
    if (!line.startsWith(u"STR", Qt::CaseSensitive)) return false;
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) return false;
    // The character just before "=" is the separator and is never read, even when it is a
    // digit: "STR12=x" addresses entry 1 and "STR5=x" nothing, so every file reads as it always has.
    const qsizetype number_length = equals - 4;
    if (number_length <= 0) return false;
    std::int32_t number = 0;
    if (!to_whole_number(Trim_Low(line.mid(3, number_length)), number)) return false;
    if (number < 0 || number >= Count) return false;

    QString text = Trim_Low(line.mid(equals + 1));
    if (text.isEmpty()) return false;
    const qsizetype comment = text.indexOf(u"/#/");
    if (comment >= 0) {
        text = Trim_Low(text.left(comment));
        if (text.isEmpty()) return false;
    }
    // Pilcrows keep blanks that trimming would take: the text runs from after an opening
    // pilcrow to the next one. Nothing is trimmed after this.
    if (text.startsWith(Pilcrow)) text.remove(0, 1);
    const qsizetype closing = text.indexOf(Pilcrow);
    if (closing >= 0) text.truncate(closing);

    Entry = number;
    Text = text;
    return true;
}

void Load_Default_Strings() {
    Lang_Strings.clear();
    for (std::int32_t Entry = 0; Entry < Lang_Entry_Count; ++Entry)
        Lang_Strings.append(QString::fromUtf8(Default_Text(Entry)));
    Lang_Count = Lang_Entry_Count;
    Lang_Name = QStringLiteral("English");
}

bool Lang_File_Usable(const QFileInfo& Info) {
    return Info.isFile() && Info.size() <= Max_Lang_File_Bytes;
}

void Load_Lang_File(const QString& FileName) {
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) return;
    // One byte past the bound tells a file that grew since it was looked at.
    const QByteArray data = file.read(Max_Lang_File_Bytes + 1);
    if (file.error() != QFileDevice::NoError || data.size() > Max_Lang_File_Bytes) return;

    std::int32_t entry = 0;
    QString text;
    for_each_line(decode_lang_data(data), [&](QStringView Line) {
        if (Parse_Lang_Line(Line.toString(), Lang_Count, entry, text) && entry < Lang_Strings.size())
            Lang_Strings[entry] = text;
    });
}

void Load_Language(const QString& Path_Language, QString& Language_Name) {
    Load_Language(QStringList{Path_Language}, Language_Name);
}

void Load_Language(const QStringList& Folders, QString& Language_Name) {
    Load_Default_Strings();
    const QString file_name = Find_Lang_File(Folders, Language_Name + QStringLiteral(".lng"));
    if (!file_name.isEmpty()) {
        Load_Lang_File(file_name);
        Lang_Name = Language_Name;
        return;
    }
    // The caller's setting follows the fallback, so the settings file stops naming a language
    // that has no file.
    Language_Name = QStringLiteral("English");
    const QString english = Find_Lang_File(Folders, QStringLiteral("English.lng"));
    if (!english.isEmpty()) Load_Lang_File(english);
}

QString Find_Lang_File(const QStringList& Folders, const QString& File_Name) {
    for (const QString& folder : Folders) {
        const QString file_name = folder + u'/' + File_Name;
        if (Lang_File_Usable(QFileInfo(file_name))) return file_name;
    }
    return {};
}

QLocale Lang_Locale(const QString& Language_Name) {
    const auto same = [&](const QString& Name) {
        return Name.compare(Language_Name, Qt::CaseInsensitive) == 0;
    };
    for (int l = QLocale::AnyLanguage + 1; l <= QLocale::LastLanguage; ++l) {
        const auto Language = static_cast<QLocale::Language>(l);
        const QLocale Locale(Language);
        if (Locale.language() != Language) continue; // a language Qt has no data for
        // Qt may name a language with its main country ("español de España").
        const QString Native = Locale.nativeLanguageName();
        if (same(QLocale::languageToString(Language)) || same(Native) ||
            (Native.size() > Language_Name.size() && Native[Language_Name.size()] == u' ' &&
             same(Native.left(Language_Name.size()))))
            return Locale;
    }
    return QLocale::c();
}

bool Load_Qt_Translation(QTranslator& Translator, const QString& Language_Name) {
    const QLocale Locale = Lang_Locale(Language_Name);
    if (Locale.language() == QLocale::C) return false;
    return Translator.load(Locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

bool Lang_Shown_As(const QString& Text, TLang_Entry Entry) {
    const QString Model = Lang_Strings.value(Entry);
    QString Pattern = QStringLiteral("^");
    qsizetype From = 0;
    for (const auto& Place : QRegularExpression(QStringLiteral("%[1-9]")).globalMatch(Model)) {
        Pattern += QRegularExpression::escape(Model.mid(From, Place.capturedStart() - From));
        Pattern += QStringLiteral("[0-9:]+");
        From = Place.capturedEnd();
    }
    Pattern += QRegularExpression::escape(Model.mid(From)) + QStringLiteral("$");
    return QRegularExpression(Pattern).match(Text).hasMatch();
}

QString Lang_Page_Text(std::int32_t Page, std::int32_t Page_Count) {
    return Lang_Strings[leL_Page_Lang] + QString::number(Page) + Lang_Strings[leL_Page_Lang_Of] +
           QString::number(Page_Count);
}

QString Lang_Selected_Text(const QString& Language) {
    return Lang_Strings[leL_Sel_Lang] + Language;
}

QString Lang_Confirm_Text(const QString& From_Language, const QString& To_Language) {
    return Lang_Strings[leLang_Confirm_From] + From_Language + Lang_Strings[leLang_Confirm_To] + To_Language +
           Lang_Strings[leLang_Confirm_End];
}
