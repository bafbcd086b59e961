// A bare Qt window with a menu bar showing the card photograph at the size Settings shows it:
// the floor that any Qt program showing that picture pays in memory. Prints its peak resident
// memory at the first paint of the picture and exits; bench/settings_memory.sh compares it with
// Settings (settings_memory).
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>

#include "FirstPaintProbe.h"
#include "Picture.h"

namespace {

// The bare window's picture: the photograph stretched over 433 x 399, as Settings shows it.
class Photo : public QWidget
{
public:
    explicit Photo(QWidget* parent) : QWidget(parent)
    {
        QFile photo(QStringLiteral(":/settings/KX-ENC8.jpg"));
        if (photo.open(QIODevice::ReadOnly))
            m_image = DecodeJpeg(photo.readAll())
                          .scaled(433, 399, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, m_image);
    }

private:
    QImage m_image;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::printf("bare-before-window VmRSS %ld\n", statusKb("VmRSS:"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Setup"));
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("E&xit"));
    QMenu* help = window.menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("H&ow to use this program"));
    help->addAction(QStringLiteral("&Technical Support"));
    auto* client = new QWidget(&window);
    window.setCentralWidget(client);
    auto* photo = new Photo(client);
    photo->setGeometry(195, 53, 433, 399);
    photo->installEventFilter(new FirstPaint("bare", &window));
    // The same size on the screen as Settings, with or without a window manager.
    std::printf("bare-window-created VmRSS %ld\n", statusKb("VmRSS:"));
    window.resize(879, 635);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    return app.exec();
}
