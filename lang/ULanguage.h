#pragma once
// The table of interface texts. It holds built-in English texts, overwritten entry by entry from
// a language file ("<language>.lng" in the language folder). Code that shows a text reads its
// entry at that moment and never keeps a copy, so a language switch reaches every later text.
// Interface thread only.

#include "lang_entries.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdint>

class QLocale;
class QTranslator;

extern QStringList Lang_Strings;
// The language whose texts the table holds: the one Load_Language loaded, "English" for the
// built-in texts alone.
extern QString Lang_Name;
// Number of valid entries; the upper bound for entry numbers in a language file.
extern std::int32_t Lang_Count;

// Empties the table and fills it with the built-in English texts.
void Load_Default_Strings();
// A language file holds some sixty short lines; past this size a file is taken for missing, so no
// file in the language folder can hold up the start or fill the memory.
inline constexpr qint64 Max_Lang_File_Bytes = 1024 * 1024;
// True when Info is a language file the program reads: a regular file no larger than the bound.
bool Lang_File_Usable(const QFileInfo& Info);

// Replaces the entries that FileName names. A file that cannot be read, or is past the bound,
// changes nothing.
void Load_Lang_File(const QString& FileName);
// Built-in texts, then "<Language_Name>.lng" from Path_Language. When that file is missing (or
// not usable),
// Language_Name becomes "English" and "English.lng" is loaded if it exists.
void Load_Language(const QString& Path_Language, QString& Language_Name);
// The same with the files looked for in several folders; the first folder that has one wins.
void Load_Language(const QStringList& Folders, QString& Language_Name);
// Folder/File_Name for the first of Folders that holds a file of that name; empty when none does.
QString Find_Lang_File(const QStringList& Folders, const QString& File_Name);

// The locale of a language named as its speakers write it ("Deutsch", "Español") or in English
// ("German"); the C locale when no language of that name is known.
QLocale Lang_Locale(const QString& Language_Name);
// Loads Qt's own texts for the language (the buttons of message boxes, context menus) into an
// empty Translator; false when Qt has none for it.
bool Load_Qt_Translation(QTranslator& Translator, const QString& Language_Name);

// Whether Text is the entry's text with its places (%1, %2, ...) filled by numbers or times, as
// a status line shows it.
bool Lang_Shown_As(const QString& Text, TLang_Entry Entry);

// Texts put together from several entries.
QString Lang_Page_Text(std::int32_t Page, std::int32_t Page_Count);
QString Lang_Selected_Text(const QString& Language);
QString Lang_Confirm_Text(const QString& From_Language, const QString& To_Language);

// Takes away blanks and control characters (codes 32 and below) at both ends, and nothing else:
// unlike QString::trimmed, a no-break space stays.
QString Trim_Low(const QString& S);

// The pieces of the reader, for checking language files line by line.
// Decodes a language file's bytes (byte-order mark, else UTF-8 when valid, else Windows-1252)
// and splits them at CR LF, lone CR and lone LF.
QStringList Lang_File_Lines(const QByteArray& Data);
// True when Line sets an entry below Count; Entry and Text then hold what it sets.
bool Parse_Lang_Line(const QString& Line, std::int32_t Count, std::int32_t& Entry, QString& Text);
