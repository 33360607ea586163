#include "settings_file.h"

#include "UComon.h"

#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <utility>

namespace {

using TValues = TSettings_File::TValues;

// The program-wide settings values, to be copied and compared as one.
auto held() {
    return std::tie(Last_Project, Last_IPAddress, Language_Name, Enable_Internet, Enable_Update,
                    Last_ComPort);
}

// The first direct child element of that name; null when there is none.
QDomElement child(const QDomNode& Parent, const QString& Name) {
    return Parent.isNull() ? QDomElement() : Parent.firstChildElement(Name);
}

// The text of a leaf element. False when it is missing or holds anything but one piece of text;
// an empty leaf is empty text.
bool read_leaf(const QDomElement& Leaf, QString& Text) {
    if (Leaf.isNull()) return false;
    const QDomNodeList Parts = Leaf.childNodes();
    if (Parts.isEmpty()) {
        Text.clear();
        return true;
    }
    // A character-data section is a text node too.
    if (Parts.size() != 1 || !Parts.at(0).isText()) return false;
    Text = Parts.at(0).nodeValue();
    return true;
}

QString read_text(const QDomNode& Root, const QString& Outer, const QString& Leaf, const QString& Default) {
    QString Text;
    return read_leaf(child(child(Root, Outer), Leaf), Text) ? Text : Default;
}

std::uint8_t read_flag(const QDomElement& Outer, const QString& Leaf) {
    QString Text;
    return read_leaf(child(Outer, Leaf), Text) && Text == QStringLiteral("1") ? 1 : 0;
}

TValues missing_file_values() {
    return {QString(), Default_IPAddress, QStringLiteral("English"), 0, 0, QString()};
}

void add_leaf(QDomDocument& Doc, QDomElement& Root, const QString& Outer, const QString& Leaf,
              const QString& Text) {
    QDomElement Outer_Element = Doc.createElement(Outer);
    Root.appendChild(Outer_Element);
    QDomElement Leaf_Element = Doc.createElement(Leaf);
    Outer_Element.appendChild(Leaf_Element);
    Leaf_Element.appendChild(Doc.createTextNode(Text));
}

// Markup whose reading costs more than its length: many attributes, and a document type
// declaration, whose attribute lists are checked the same way. No settings file has either.
// The bytes are taken as they stand with NUL bytes skipped, so that a file in UTF-16 or UTF-32,
// whose markup characters are ASCII with NULs beside them, is looked at as well.
bool costly_markup(const QByteArray& Data, QString& Error) {
    static constexpr char Doctype[] = "<!DOCTYPE";
    qsizetype Equals = 0;
    std::size_t Matched = 0;
    for (const char C : Data) {
        if (C == '\0') continue;
        if (C == '=' && ++Equals > TSettings_File::Max_Attributes) {
            Error = QStringLiteral("more than %1 attributes").arg(TSettings_File::Max_Attributes);
            return true;
        }
        Matched = C == Doctype[Matched] ? Matched + 1 : C == Doctype[0] ? 1 : 0;
        if (Matched == sizeof Doctype - 1) {
            Error = QStringLiteral("a document type declaration, which a settings file never has");
            return true;
        }
    }
    return false;
}

// Reads the file into Doc. The document model's own parser drops text made of blanks only, and
// the settings keep every blank, so the tree is built here from the stream of the file's parts.
// An XML declaration is not a node of the settings tree.
bool parse(const QByteArray& Data, QDomDocument& Doc, QString& Error) {
    QXmlStreamReader Reader(Data);
    // A fresh document is null until its first node is created, so the top level is taken as
    // the document only when something is added to it.
    QDomNode Parent;
    int Depth = 0;
    int Nodes = 0;
    const auto add = [&](const QDomNode& Node) {
        (Parent.isNull() ? QDomNode(Doc) : Parent).appendChild(Node);
        return ++Nodes <= TSettings_File::Max_Nodes;
    };
    // Each part is looked at as it comes, so the reading stops where a bound is passed.
    bool Within = true;
    while (Within && !Reader.atEnd()) {
        switch (Reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (++Depth > TSettings_File::Max_Depth) {
                Error =
                    QStringLiteral("elements nested deeper than %1 levels").arg(TSettings_File::Max_Depth);
                return false;
            }
            QDomElement Element = Doc.createElement(Reader.name().toString());
            Within = add(Element);
            Parent = Element;
            break;
        }
        case QXmlStreamReader::EndElement:
            --Depth;
            Parent = Parent.parentNode();
            break;
        case QXmlStreamReader::Characters:
            // Line ends between top-level nodes are not part of any value.
            if (Parent.isNull() || Parent.isDocument()) break;
            // The reader passes half a UTF-16 pair through; no save could write it back.
            if (!Reader.text().isValidUtf16()) {
                Error = QStringLiteral("text that is not valid Unicode (line %1)").arg(Reader.lineNumber());
                return false;
            }
            Within = add(Reader.isCDATA() ? QDomNode(Doc.createCDATASection(Reader.text().toString()))
                                          : QDomNode(Doc.createTextNode(Reader.text().toString())));
            break;
        case QXmlStreamReader::Comment:
            Within = add(Doc.createComment(Reader.text().toString()));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            Within = add(Doc.createProcessingInstruction(Reader.processingInstructionTarget().toString(),
                                                         Reader.processingInstructionData().toString()));
            break;
        default:
            break;
        }
    }
    if (!Within) {
        Error = QStringLiteral("more than %1 elements, texts and comments").arg(TSettings_File::Max_Nodes);
        return false;
    }
    if (!Reader.hasError()) return true;
    Error = QStringLiteral("%1 (line %2, column %3)")
                .arg(Reader.errorString())
                .arg(Reader.lineNumber())
                .arg(Reader.columnNumber());
    return false;
}

TValues read_values(const QDomDocument& Doc) {
    // The root is taken by position, not by name.
    QDomNode Root = Doc.firstChild();
    if (!Root.isElement()) Root = QDomNode();
    const QDomElement Internet = child(Root, QStringLiteral("lastinternet"));
    return {
        read_text(Root, QStringLiteral("lastproj"), QStringLiteral("projectname"), QString()),
        read_text(Root, QStringLiteral("lastipadd"), QStringLiteral("ipaddress"), Default_IPAddress),
        read_text(Root, QStringLiteral("lastlang"), QStringLiteral("language"), QStringLiteral("English")),
        read_flag(Internet, QStringLiteral("enable_internet")),
        read_flag(Internet, QStringLiteral("enable_update")),
        // A file from before the port was remembered has no such element: no port is chosen.
        read_text(Root, QStringLiteral("lastport"), QStringLiteral("comport"), QString())};
}

// The file's bytes, read within the bounds of a settings file.
TSettings_File::TLoad read_file(const QString& File, QByteArray& Data, QString& Error) {
    const QFileInfo Info(File);
    if (!Info.exists()) return TSettings_File::TLoad::Missing;
    // A pipe or a device would block the start until someone writes to it.
    if (!Info.isFile()) {
        Error = QStringLiteral("it is not a regular file");
        return TSettings_File::TLoad::Unparsable;
    }
    const QString Too_Large = QStringLiteral("it is larger than %1 bytes").arg(TSettings_File::Max_Bytes);
    if (Info.size() > TSettings_File::Max_Bytes) {
        Error = Too_Large;
        return TSettings_File::TLoad::Unparsable;
    }
    QFile In(File);
    if (!In.open(QIODevice::ReadOnly)) {
        Error = In.errorString();
        return TSettings_File::TLoad::Unparsable;
    }
    // One byte past the bound tells a file that grew since it was looked at.
    Data = In.read(TSettings_File::Max_Bytes + 1);
    if (In.error() != QFileDevice::NoError) {
        Error = In.errorString();
        return TSettings_File::TLoad::Unparsable;
    }
    if (Data.size() > TSettings_File::Max_Bytes) {
        Error = Too_Large;
        return TSettings_File::TLoad::Unparsable;
    }
    return TSettings_File::TLoad::Read;
}

bool parse_settings(const QByteArray& Data, QDomDocument& Doc, QString& Error) {
    return !costly_markup(Data, Error) && parse(Data, Doc, Error);
}

// Mine where this window changed a setting since it found it, the file's present value elsewhere.
template <std::size_t... I>
TValues keep_changes(TValues Now, const TValues& Mine, const TValues& Found, std::index_sequence<I...>) {
    ((std::get<I>(Mine) != std::get<I>(Found) ? void(std::get<I>(Now) = std::get<I>(Mine)) : void()), ...);
    return Now;
}

// Unbuffered, so that a write meets the disk here: Qt's buffer would only find a failed write at
// the flush, and a short write is tried again for the rest, which is what tells the system's reason
// (a full disk).
bool write_atomically(const QString& File, const QByteArray& Data, QString& Error) {
    QSaveFile Out(File);
    if (!Out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        Error = Out.errorString();
        return false;
    }
    for (qsizetype Done = 0; Done < Data.size();) {
        const qint64 Written = Out.write(Data.constData() + Done, Data.size() - Done);
        if (Written <= 0) {
            Error = Out.errorString();
            return false;
        }
        Done += Written;
    }
    if (!Out.flush() || !Out.commit()) {
        Error = Out.errorString();
        return false;
    }
    return true;
}

QString flag_text(std::uint8_t Flag) {
    return Flag != 0 ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

TSettings_File::TSettings_File() : FFound(missing_file_values()) {}

TSettings_File::TLoad TSettings_File::Load(const QString& File, QString& Error) {
    QByteArray Data;
    const TLoad Read = read_file(File, Data, Error);
    if (Read == TLoad::Read) return Load_Data(Data, Error);
    held() = FFound = missing_file_values();
    return Read;
}

TSettings_File::TLoad TSettings_File::Load_Data(const QByteArray& Data, QString& Error) {
    QDomDocument Doc;
    if (!parse_settings(Data, Doc, Error)) {
        held() = FFound = missing_file_values();
        return TLoad::Unparsable;
    }
    XML1 = Doc;
    held() = FFound = read_values(XML1);
    return TLoad::Read;
}

QByteArray TSettings_File::Document(const TValues& Values) {
    const auto& [Project, Address, Language, Internet_Flag, Update_Flag, Port] = Values;
    while (!XML1.firstChild().isNull())
        XML1.removeChild(XML1.firstChild());
    QDomElement Root = XML1.createElement(QStringLiteral("Conf_Settings"));
    XML1.appendChild(Root);
    add_leaf(XML1, Root, QStringLiteral("lastproj"), QStringLiteral("projectname"), Project);
    add_leaf(XML1, Root, QStringLiteral("lastipadd"), QStringLiteral("ipaddress"), Address);
    add_leaf(XML1, Root, QStringLiteral("lastlang"), QStringLiteral("language"), Language);
    QDomElement Internet = XML1.createElement(QStringLiteral("lastinternet"));
    Root.appendChild(Internet);
    for (const auto& [Leaf, Flag] : {std::pair{QStringLiteral("enable_internet"), Internet_Flag},
                                     std::pair{QStringLiteral("enable_update"), Update_Flag}}) {
        QDomElement Element = XML1.createElement(Leaf);
        Internet.appendChild(Element);
        Element.appendChild(XML1.createTextNode(flag_text(Flag)));
    }
    add_leaf(XML1, Root, QStringLiteral("lastport"), QStringLiteral("comport"), Port);
    return XML1.toByteArray(-1);
}

QByteArray TSettings_File::Save_Data() {
    return Document(held());
}

bool TSettings_File::Save(const QString& File, QString& Error) {
    const TValues Mine = held();
    TValues Values = Mine;
    // A file that cannot be read now holds nothing to keep; it is replaced.
    QByteArray Data;
    QDomDocument Present;
    QString Unreadable;
    if (read_file(File, Data, Unreadable) == TLoad::Read && parse_settings(Data, Present, Unreadable))
        Values = keep_changes(read_values(Present), Mine, FFound,
                              std::make_index_sequence<std::tuple_size_v<TValues>>());
    if (!write_atomically(File, Document(Values), Error)) return false;
    // What this window changed is in the file now; the rest it still holds as it found it.
    FFound = Mine;
    return true;
}

QString TSettings_File::Set_Aside(const QString& File) {
    for (int N = 1; N < 1000; ++N) {
        const QString Bad =
            N == 1 ? File + QStringLiteral(".bad") : QStringLiteral("%1.%2.bad").arg(File).arg(N);
        if (QFile::exists(Bad)) continue;
        return QFile::rename(File, Bad) ? Bad : QString();
    }
    return {};
}
