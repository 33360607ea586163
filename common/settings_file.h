#pragma once
// The settings file Tessaro.xml: the values kept from one run to the next in the program-wide
// state (UComon). The document read at start is kept and reused by every save.

#include <QDomDocument>
#include <QString>

#include <cstdint>
#include <tuple>

class TSettings_File {
public:
    enum class TLoad { Missing, Read, Unparsable };
    // The settings values in the order of the file: Last_Project, Last_IPAddress, Language_Name,
    // Enable_Internet, Enable_Update, Last_ComPort.
    using TValues = std::tuple<QString, QString, QString, std::uint8_t, std::uint8_t, QString>;

    TSettings_File();

    // Fills the settings values from File. A missing or unparsable file gives the
    // missing-file values; for an unparsable one Error says why. A file that is not a regular file,
    // or passes one of the bounds below, is unparsable too, and is found so without being read
    // through: no settings file can hold up the start or fill the memory.
    TLoad Load(const QString& File, QString& Error);
    // The same from the file's bytes.
    TLoad Load_Data(const QByteArray& Data, QString& Error);
    // Writes the whole file from the values, atomically. Another window of the program may have
    // saved since this one read the file: a setting this one has not changed since keeps what the
    // file holds now. False with Error, the file left as it was, when it could not be written whole.
    bool Save(const QString& File, QString& Error);
    // The bytes that Save writes.
    QByteArray Save_Data();

    // Far beyond any file this program writes (some 300 bytes, three levels deep, no attributes).
    static constexpr qint64 Max_Bytes = 1024 * 1024;
    static constexpr int Max_Depth = 32;
    static constexpr int Max_Nodes = 10000; // elements, texts, comments and instructions
    // The reader checks each attribute against the others of its element, a cost that grows with
    // the square of their number. An attribute needs an "=", so this counts those.
    static constexpr int Max_Attributes = 1000;

    // Renames a broken file to a free name ending in ".bad" beside it, so no later save
    // overwrites it. Returns the new path, or empty when the rename failed.
    static QString Set_Aside(const QString& File);

private:
    QByteArray Document(const TValues& Values);

    QDomDocument XML1;
    // The values as this window last read or wrote them.
    TValues FFound;
};
