#pragma once

#include "PlatformExport.h"

#include <QMainWindow>
#include <functional>

#include "Color.h"

enum TPosition : std::uint8_t
{
    poDesigned,
    poDefault,
    poScreenCenter,
    poMainFormCenter
};

// A window: a top-level widget whose controls live in its client area (below the menu bar,
// when it has one). Closing a window that is not the main window only hides it.
class KX_PLATFORM_EXPORT TForm : public QMainWindow
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* sender)>;

    explicit TForm(QWidget* owner = nullptr);

    // The client area: the parent of the window's controls.
    QWidget* Client() const { return m_client; }

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& c) { setWindowTitle(c); }

    TColor Color() const { return m_color; }
    void SetColor(TColor c);

    int ClientWidth() const { return m_client->width(); }
    int ClientHeight() const { return m_client->height(); }
    void SetClientWidth(int w);
    void SetClientHeight(int h);
    void SetClientSize(int w, int h);

    // Outer size, frame included.
    int Width() const { return frameGeometry().width(); }
    int Height() const { return frameGeometry().height(); }
    void SetOuterSize(int w, int h);

    void SetStayOnTop(bool on);
    // A small caption bar with a close box.
    void SetToolWindow(bool on);

    // Where show() puts the window the first time it shows.
    TPosition Position() const { return m_position; }
    void SetPosition(TPosition p) { m_position = p; }

    // Lays the client area out at the window's current size now. A hidden window does this
    // only when shown; controls placed or anchored against the client area before that would
    // otherwise see a stale size. The sizing calls of this class do it themselves.
    void LayOut();

    // Fits the client area once around the controls (their right and bottom edges).
    void AutoSizeOnce();

    // Shows the window and brings it to the front.
    void Show();

    // Closes a window that is shown again later: the close event runs (OnClose fires), then the
    // window hides. Unlike QWidget::close(), the native window is kept rather than destroyed
    // and made anew at the next show, which a popup opened thousands of times would pay for.
    void Close();

    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    // Runs whenever the window is closed, by code or by its close box.
    TNotifyEvent OnClose;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* m_client;
    TColor m_color = clBtnFace;
    TPosition m_position = poDesigned;
    bool m_placed = false;
};
