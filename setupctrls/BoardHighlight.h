#pragma once

#include <QImage>
#include <QMenuBar>
#include <QPointer>
#include <QString>

#include "GraphicControl.h"
#include "PopupForm.h"
#include "RadioPanel.h"
#include "Ring.h"

class QAction;
class QMenu;

// A soft coloured ring over one area of the card photograph (a jumper block, a connector).
// Pointing at it lights it and opens its popup with the area's option panel; clicking pins
// the popup. Highlights on the same board picture with equal Title and HighlightType are
// linked: they light up together and share one popup and one menu entry.
//
// The ring images are rendered once, at the first paint at run time, over the photograph
// beneath the highlight; later paints are one block copy.
class TBoardHighlight : public TGraphicControl
{
    Q_OBJECT
public:
    // A new highlight is 65 x 65, of type htSettings, with no title and no panel.
    explicit TBoardHighlight(QWidget* parent = nullptr);
    ~TBoardHighlight() override;

    // Published properties.

    // When false, pointer entry lights the highlight but builds or shows no popup of its own.
    bool CreatePopup() const { return createPopup; }
    void SetCreatePopup(bool v) { createPopup = v; }
    // Sets ring colour and opacities (invalidates). The images are not rebuilt at run time.
    THighlightType HighlightType() const { return highlightType; }
    void SetHighlightType(THighlightType Value);
    // Refused (the old panel stays) when an unlinked highlight on the same parent already
    // has the panel; in design mode that is reported, and linked highlights are offered the
    // new panel.
    TRadioPanel* RadioPanel() const { return radioPanel; }
    void SetRadioPanel(TRadioPanel* Value);
    // Sets PopupCaption and MenuIdent with it.
    const QString& Title() const { return title; }
    void SetTitle(const QString& Value);

    // Stores the panel with no checks (the design-mode synchronisation of linked highlights).
    void LinkRadioPanel(TRadioPanel* Value);

    // The title without accelerator marks: the popup's caption.
    const QString& PopupCaption() const { return popupCaption; }
    // The title reduced to an identifier: the stem of the menu entry's component name.
    // A title with no ASCII letter and no "_" gives "Item".
    const QString& MenuIdent() const { return menuIdent; }

    // Design mode (a form designer editing the window): images are rebuilt at every paint, no
    // menu entry is made, and SetRadioPanel talks to the designer in message boxes.
    bool Designing() const { return designing; }
    void SetDesigning(bool v) { designing = v; }
    // Being loaded from a window description: no synchronisation questions.
    bool Loading() const { return loading; }
    void SetLoading(bool v) { loading = v; }

    // State.
    bool Lit() const { return lit; }
    bool Pinned() const { return pinned; }
    bool PopupActive() const { return popupActive; }
    bool Prepared() const { return prepared; }
    TPopupForm* Popup() const { return popup; }
    QMenuBar* BoardMenu() const { return boardMenu; }
    TColor RingColor() const { return ringColor; }
    float RestingOpacity() const { return restingOpacity; }
    float RaisedOpacity() const { return raisedOpacity; }
    float BrightOpacity() const { return brightOpacity; }
    const QImage& RestingImage() const { return restingImage; }
    const QImage& RaisedImage() const { return raisedImage; }
    const QImage& BrightImage() const { return brightImage; }

    // Linked highlights: on the same TBoardImage parent, equal Title (exact) and equal
    // HighlightType, in the parent's current stacking order (bottom first). Empty when the
    // parent is no board picture.
    QList<TBoardHighlight*> LinkedHighlights(bool includeSelf = true) const;

    // Renders the three images over what lies beneath the highlight.
    void PrepareImages();

    // Marks the popup of the link group active or not: raises this highlight (and with
    // Propagate its linked ones) to the top of the stacking order and repaints.
    void SetPopupActive(bool Active, bool Propagate);

    // Fires OnClick, then pins the popup of the link group. A highlight whose popup is
    // closed (its pointer entry was before the popup closed) opens it first.
    void Click() override;

    // Pointer notifications. Forwarded is 1 when a linked highlight passes its own on,
    // 0 from the platform, the menu and the tour.
    void PointerEntered(int Forwarded);
    void PointerLeft(int Forwarded);

    // Shows the popup, building it at the first showing.
    void ShowPopup();
    // Pins the link group's popup: it stays when the pointer leaves.
    void PinPopup();
    // Pins this highlight's own popup, ticks its menu entry and activates it.
    void PinOwnPopup();
    // The popup's close handler: clears the tick, the pinned-until-left mark and the light.
    void PopupClosed(QObject* Sender);
    // Lit := false; repaints.
    void Unlight();
    // "Done": closes the popup.
    void DoneClick(QObject* Sender);

    // Menus.
    void AddMenuEntry();
    void SetMenuTick(bool Ticked);
    // The menu entry's click handler; Sender is the menu entry (QAction) or a highlight.
    void MenuEntryClick(QObject* Sender);
    void PreviousClick(QObject* Sender);
    void NextClick(QObject* Sender);

protected:
    void Paint(TCanvas& canvas) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void FirstPaintSetup();
    // What the highlight's rectangle shows on its parent before the highlight paints.
    QImage backdrop(QSize size) const;
    void buildPopup();
    // The top-level items of BoardMenu captioned with this type's group caption.
    QList<QMenu*> groupMenus() const;
    QAction* createMenuEntry(QMenu* group);
    void step(int direction);

    QImage restingImage;
    QImage brightImage;
    QImage raisedImage;
    float restingOpacity = 0;
    float brightOpacity = 0;
    float raisedOpacity = 0;
    TColor ringColor = 0;
    THighlightType highlightType = htOptions; // the constructor sets htSettings
    bool lit = false;
    QPointer<TPopupForm> popup;
    QString title;
    QString popupCaption;
    QString menuIdent;
    QPointer<QMenuBar> boardMenu;
    bool prepared = false;
    bool createPopup = true;
    bool pinned = false;
    QPointer<TRadioPanel> radioPanel;
    bool popupActive = false;
    bool designing = false;
    bool loading = false;
};
