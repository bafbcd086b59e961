// CounterDemo started by kx-enc8-ports holds only the ports it was given: Init at any other base
// must be refused with a message box that says what to do, before a single port is written,
// and the window must stay usable.

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>

#include "DemoFixture.h"

namespace {

using GrantedWindow = DemoWindow;

TEST_F(GrantedWindow, InitOutsideTheWindowIsRefusedAndWritesNothing)
{
    struct Case
    {
        const char* typed;
        const char* needs;
    };
    const Case cases[] = {
        {"280", "280-294"},   // another card base
        {"301", "301-315"},   // overlaps, but the last port is outside
        {"2FF", "2FF-313"},   // overlaps, but the first port is outside
        {"10280", "280-294"}, // the low 16 bits count, as everywhere in Init
    };
    // The launcher of an install under /usr/local says which configuration it read.
    setenv("KX_ENC8_PORTS_CONFIG", "/usr/local/etc/kx-enc8/ports.conf", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        RecordingPort::Reset();
        RecordingPort::SetGrantedWindow(0x300, 0x314);
        m_boxes.clear();
        m_form.BaseEdit->setText(c.typed);
        m_form.InitButton->click();
        EXPECT_TRUE(RecordingPort::Log().empty());
        ASSERT_EQ(m_boxes.size(), 1u);
        const std::string text = m_boxes[0].toStdString();
        EXPECT_NE(text.find("This process was granted only the I/O ports 300-314"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(std::string("needs ") + c.needs), std::string::npos) << text;
        EXPECT_NE(text.find("Start it again with kx-enc8-ports --base " + std::string(c.needs, 3) +
                            " (the base must be listed in /usr/local/etc/kx-enc8/ports.conf)"),
                  std::string::npos)
            << text;
        EXPECT_TRUE(m_form.InitButton->isEnabled());
        EXPECT_FALSE(m_form.GoButton->isEnabled());
        EXPECT_EQ(m_form.BaseAddress, 0);
    }
    unsetenv("KX_ENC8_PORTS_CONFIG");
}

TEST_F(GrantedWindow, WithoutALauncherTheRefusalNamesTheInstalledConfiguration)
{
    RecordingPort::SetGrantedWindow(0x300, 0x314);
    m_form.BaseEdit->setText("280");
    m_form.InitButton->click();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].toStdString().find("listed in " KX_ENC8_INSTALLED_PORTS_CONFIG ")"),
              std::string::npos)
        << m_boxes[0].toStdString();
}

TEST_F(GrantedWindow, InitInsideTheWindowWorksAfterARefusal)
{
    RecordingPort::SetGrantedWindow(0x300, 0x314);
    m_form.BaseEdit->setText("280");
    m_form.InitButton->click();
    ASSERT_EQ(m_boxes.size(), 1u);
    m_boxes.clear();
    m_form.BaseEdit->setText("300");
    m_form.InitButton->click();
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(m_form.BaseAddress, 0x300);
    ASSERT_FALSE(RecordingPort::Log().empty());
    for (const PortAccess& access : RecordingPort::PortLog())
        EXPECT_TRUE(access.port >= 0x300 && access.port <= 0x314) << std::hex << access.port;
    EXPECT_TRUE(m_form.GoButton->isEnabled());
}

TEST_F(GrantedWindow, WithoutAWindowEveryBaseIsTried)
{
    // A port library that answers no window (or has no such question) limits nothing.
    m_form.BaseEdit->setText("280");
    m_form.InitButton->click();
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(m_form.BaseAddress, 0x280);
}

} // namespace
