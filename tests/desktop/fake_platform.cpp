// A library that Qt's plugin loader takes for the platform plugin "x": it says so on standard
// error the moment it is loaded, which is all a test needs to see whether a program loaded code
// from the folder it was handed. It creates no platform, so a program that loads it cannot start.

#include <QObject>
#include <cstdio>

namespace {
struct Announce
{
    Announce() { std::fputs("kx-fake-platform: loaded\n", stderr); }
} announce;
} // namespace

class FakePlatform : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "fake_platform.json")
};

#include "fake_platform.moc"
