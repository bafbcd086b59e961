#pragma once

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <array>

#include "Form.h"

class TBoardImage;
class TBoardHighlight;
class TRadioPanel;
class TTwoJumper;
class TSetupSupporter;

// The main window of Settings ("MainForm"): the card photograph with its highlights, the four
// option panels the highlights' popups show, the main menu and the setup supporter.
//
// The window description is held in code, one file per area, each reading like its table:
// MainForm.cpp (window, board picture, menu), MainFormHighlights.cpp, MainFormPanels.cpp,
// MainFormSupport.cpp. The constructor creates the components in description order, then
// links the references between them and runs FormCreate.
class TMainForm : public TForm
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);

    // The window's size with its frame when it is not maximised (it starts maximised).
    static constexpr QSize RestoredOuterSize{879, 635};

    // Board picture and highlights.
    TBoardImage* BoardImage1 = nullptr;
    TBoardHighlight* IRQBoardHighlight = nullptr;
    TBoardHighlight* IOBoardHighlight = nullptr;
    TBoardHighlight* InputBoardHighlight = nullptr;
    TBoardHighlight* BaseBoardHighlight = nullptr;

    // Option panels.
    TRadioPanel* IRQPanel = nullptr;
    TRadioPanel* InputPanel = nullptr;
    TRadioPanel* IOPanel = nullptr;
    TRadioPanel* BasePanel = nullptr;

    // Base address panel.
    QLabel* BaseLabel9 = nullptr;
    QLabel* BaseLabel8 = nullptr;
    QLabel* BaseLabel7 = nullptr;
    QLabel* BaseLabel6 = nullptr;
    QLabel* BaseLabel5 = nullptr;
    TTwoJumper* BaseJumper9 = nullptr;
    TTwoJumper* BaseJumper8 = nullptr;
    TTwoJumper* BaseJumper7 = nullptr;
    TTwoJumper* BaseJumper6 = nullptr;
    TTwoJumper* BaseJumper5 = nullptr;
    QLineEdit* BaseEdit = nullptr;
    QLabel* BaseLabelFeedback = nullptr;

    // Interrupt level panel.
    std::array<TTwoJumper*, 10> IRQ{};   // IRQ0 .. IRQ9, left to right
    std::array<QLabel*, 10> IRQLabels{}; // IRQLabel3 .. IRQLabel14, left to right
    QComboBox* IRQBox = nullptr;
    // The ten jumpers in level order; entry k - 1 has Tag k and stands for combo item k.
    std::array<TTwoJumper*, 10> IRQJumpers{};

    // Main menu.
    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* Exit2 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Howtousethisprogram1 = nullptr;
    QAction* TechnicalSupport1 = nullptr;

    TSetupSupporter* SetSup = nullptr;

    // Handlers of the window.
    void FormCreate(QObject* Sender);
    void Exit2Click(QObject* Sender);
    void Howtousethisprogram1Click(QObject* Sender);
    void TechnicalSupport1Click(QObject* Sender);

    // Base address (MainFormPanels.cpp).
    void BaseEditChange(QObject* Sender);
    // Filters a typed character; a discarded one becomes the null character.
    void BaseEditKeyPress(QObject* Sender, QChar& Key);
    void BaseJumperClick(QObject* Sender);

    // Interrupt level (MainFormPanels.cpp).
    void IRQPanelEnter(QObject* Sender);
    void IRQBoxChange(QObject* Sender);
    void IRQJumperClick(QObject* Sender);

private:
    void createBoardPicture();
    void createHighlights();
    void createOptionPanels();
    void createMainMenu();
    void createSupporter();
    // References resolved after the whole description is loaded: the picture's First and
    // Menu, each highlight's RadioPanel.
    void linkReferences();
    void linkHighlights();
    // Names for assistive tools, once everything is in place (MainFormNames.cpp).
    void nameControls();

    // Set by the first entry of the focus into IRQPanel (MainFormPanels.cpp).
    bool m_irqPanelEntered = false;
};
