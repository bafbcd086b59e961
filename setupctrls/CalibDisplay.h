#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

// Text for one calibration channel. The supporter sets ItsAllBad to True once before the first
// channel of a pass; a handler clears it to report that its channel works.
using TCalibEvent = std::function<QString(QObject* Sender, std::uint8_t Channel, bool& ItsAllBad)>;

// One place where a calibration run shows itself. Each member is the address of a component
// reference kept elsewhere (usually a field of the host's window), read at every use, so the
// component may be created or replaced after the entry is registered. A null address, or a
// null reference behind it, leaves that part out.
struct TCalibDisplay
{
    // Combo box whose item n shows channel n.
    QComboBox** ChannelList = nullptr;
    // The calibration button; its click handler is kept with SetButtonClick below.
    QPushButton** Button = nullptr;
    // Hidden at the start of every pass.
    QWidget** HideControl = nullptr;
};
