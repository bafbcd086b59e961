// Draws the photograph of the KX-ENC8 card that the Settings program shows under its highlights
// and writes it as a baseline JFIF 1.01 JPEG: 600 x 553 pixels, YCbCr, 72 dots per inch.
//
// Usage: draw_card <output.jpg>
//
// The picture is painted, not photographed, but it has to read as a photograph of the card seen
// from above. Every random-looking detail comes from fixed seeds and our own noise functions, so
// the same build writes the same bytes.
//
// The program is in files by job: Noise (the random-looking detail), Materials and Parts (how
// each part draws itself), Card (the card's layout), Develop (the camera and the JPEG file).

#include <QGuiApplication>

#include <cstdio>

#include "Card.h"
#include "Develop.h"
#include "Materials.h"

int main(int argc, char** argv)
{
    // An option is no file name: `draw_card --help` would write the photograph to "--help".
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: draw_card <output.jpg>\n");
        return 2;
    }
    // Drawing needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    photo::silkFamily =
        photo::loadFont("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf");
    photo::markFamily =
        photo::loadFont("/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf");
    if (photo::silkFamily.isEmpty() || photo::markFamily.isEmpty()) {
        std::fprintf(stderr,
                     "draw_card: needs the fonts of fonts-dejavu-core and fonts-liberation\n");
        return 1;
    }

    photo::Card card;
    if (!photo::writeJpeg(argv[1], photo::develop(photo::tilt(card.render())))) {
        std::fprintf(stderr, "draw_card: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
