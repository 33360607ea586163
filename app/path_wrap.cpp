#include "path_wrap.h"

namespace {

bool is_separator(QChar C) {
    return C == u'/' || C == u'\\';
}

QString keep_path_whole(const QString& Word) {
    qsizetype First_Separator = 0;
    while (!is_separator(Word[First_Separator]))
        ++First_Separator;
    QString Kept;
    Kept.reserve(Word.size() * 2);
    for (qsizetype i = 0; i < Word.size(); ++i) {
        if (i > 0) {
            const QChar Before = Word[i - 1];
            // "/" alone at the end of a line would read as a path of its own.
            const bool After_Separator = is_separator(Before) && i - 1 != First_Separator;
            // Between two letters or digits, and before a "/", no line breaks anyway.
            const bool Plain = (Before.isLetterOrNumber() && Word[i].isLetterOrNumber()) || Word[i] == u'/';
            if (!After_Separator && !Plain) Kept += QChar(Word_Joiner);
        }
        Kept += Word[i];
    }
    return Kept;
}

} // namespace

QString Keep_Paths_Whole(const QString& Text) {
    QString Result;
    Result.reserve(Text.size());
    qsizetype Start = 0;
    while (Start < Text.size()) {
        qsizetype End = Start;
        while (End < Text.size() && !Text[End].isSpace())
            ++End;
        const QString Word = Text.mid(Start, End - Start);
        Result += Word.contains(u'/') || Word.contains(u'\\') ? keep_path_whole(Word) : Word;
        while (End < Text.size() && Text[End].isSpace())
            Result += Text[End++];
        Start = End;
    }
    return Result;
}
