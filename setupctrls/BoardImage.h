#pragma once

#include <QImage>
#include <QMenuBar>
#include <QPointer>

#include "CustomPanel.h"
#include "Picture.h"

class TBoardHighlight;

// Window message number of the guided tour request: the first user message plus 162.
constexpr int WM_STARTTOUR = 0x4A2;

enum TAlign : std::uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

// Where the picture lands in a control of the given size: the whole client area when
// stretched, else unscaled in the middle when centred, else unscaled at the top left.
QRect PictureDestRect(bool stretch, bool center, QSize control, QSize picture);

// Top-left place that centres a control in a parent of the given (outer) size; the halves
// truncate toward zero.
QPoint CenteredPlace(QSize parentOuter, QSize control);

// The photograph of the card, carrying the highlights as child controls. It keeps itself
// centred in its window and remembers the place the window description gave it.
class TBoardImage : public TCustomPanel
{
    Q_OBJECT
public:
    explicit TBoardImage(QWidget* parent = nullptr);

    // The photograph; loading or assigning it runs the picture update.
    TPicture& Picture() { return picture; }
    void SetPicture(const TPicture& p) { picture.Assign(p); }

    bool Stretch() const { return stretch; }
    void SetStretch(bool v);
    bool Center() const { return center; }
    void SetCenter(bool v);
    bool Transparent() const { return transparent; }
    void SetTransparent(bool v);
    // Keeps height at width x AspectRatio in a form designer; nothing at run time.
    bool Scale() const { return scale; }
    void SetScale(bool v);
    bool AutoSize() const { return autoSize; }
    void SetAutoSize(bool v);
    TAlign Align() const { return align; }
    void SetAlign(TAlign a) { align = a; }

    // Picture height / width; 1.0 until a picture with a size is loaded.
    double AspectRatio() const { return aspectRatio; }

    // Main menu into which the highlights on this picture insert their entries.
    QMenuBar* Menu() const { return menu; }
    void SetMenu(QMenuBar* m) { menu = m; }
    // Centre the control in its window at every paint.
    bool CenterOnForm() const { return centerOnForm; }
    void SetCenterOnForm(bool v) { centerOnForm = v; }
    // The highlight the guided tour opens.
    TBoardHighlight* First() const { return first; }
    void SetFirst(TBoardHighlight* h) { first = h; }

    // The control's place at its first paint (the place the window description gave it).
    int DesignLeft() const { return designLeft; }
    int DesignTop() const { return designTop; }
    bool PositionRecorded() const { return positionRecorded; }

    // Always allows the change; sets the size that auto-size asks for from the picture.
    bool CanAutoSize(int& newWidth, int& newHeight) const;

    // The photograph as it is drawn on the control right now (scaled once per size).
    const QImage& DisplayedPicture();
    QRect DestRect() const;

protected:
    void Paint() override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void pictureChanged();
    // Records the design place (once), then centres the control in its window.
    void placeOnForm();
    // The guided tour: pointer entry, click and pointer exit on First.
    void startTour();

    TPicture picture;
    bool stretch = false;
    bool center = false;
    bool transparent = false;
    bool drawing = false;
    double aspectRatio = 1.0;
    bool scale = true;
    bool autoSize = true;
    TAlign align = alNone;
    QPointer<QMenuBar> menu;
    bool centerOnForm = true;
    bool positionRecorded = false;
    TBoardHighlight* first = nullptr; // one of the picture's own children
    int designLeft = 0;
    int designTop = 0;
    QImage scaled; // the picture drawn at its destination size
    QPointer<QWidget> watchedWindow;
};
