#pragma once
// Pictures of the real windows for people to look at: with SW40815_SCREENSHOTS=DIR the program
// walks its main window through a list of states, saves each picture as DIR/<name>.png and quits.
// The ports it uses are pinned by scripts/screenshots.sh: COM3 does not open; COM9 answers at the
// line's pace; COM8 falls silent after the protection reads of Connect and of the first command;
// COM21, COM22, ... (one for each language) hang up after the fourth frame; COM30 hangs up after
// the third; COM31 refuses with its protection word; COM32 garbles every answer; COM33 stores a
// wrong byte in each block from the third on; nothing answers on COM34, which another program has
// open as well. With
// SW40815_DEMO_SYSTEM=FOLDER (a made-up system with serial adapters) the tour ends with the port box
// and a failed Connect on that system.

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class TFTessaroFirmWare;

// Saves the pictures of one tour.
class TTour {
public:
    explicit TTour(QString Dir);
    // Target as it is drawn, once the pending events have run.
    void Grab(const QString& Name, QWidget& Target);
    // The part of the screen where Window and Box stand: a box with the window beneath it.
    void Grab_Screen(const QString& Name, QWidget& Window, QWidget& Box);
    bool All_Saved() const { return FAll_Saved; }

private:
    void Save(const QString& Name, const QPixmap& Picture);

    QString FDir;
    bool FAll_Saved = true;
};

struct TTour_Step {
    QString Name;                                        // for the log
    std::function<void(TFTessaroFirmWare&, TTour&)> Run; // brings the states about and grabs them
};

// The steps in the order they run; another window adds its own steps to this list.
std::vector<TTour_Step> Screenshot_Steps();

// Runs the steps, then closes the main window. False when a picture could not be saved.
bool Run_Screenshot_Tour(TFTessaroFirmWare& Main, const QString& Dir);
