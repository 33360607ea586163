#pragma once
// The settings file Tessaro.xml: the values kept from one run to the next in the program-wide
// state (UComon). The document read at start is kept and reused by every save.

#include <QDomDocument>
#include <QString>

class TSettings_File {
public:
    enum class TLoad { Missing, Read, Unparsable };

    // Fills the settings values from File. A missing or unparsable file gives the
    // missing-file values; for an unparsable one Error says why. A file that is not a regular file,
    // or passes one of the bounds below, is unparsable too, and is found so without being read
    // through: no settings file can hold up the start or fill the memory.
    TLoad Load(const QString& File, QString& Error);
    // The same from the file's bytes.
    TLoad Load_Data(const QByteArray& Data, QString& Error);
    // Writes the whole file from the values, atomically. False with Error when it could not.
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
    QDomDocument XML1;
};
