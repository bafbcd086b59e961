#pragma once

// The card's layout: where each part, trace, via and print lies. This is the file to edit to
// move something on the photograph.
//
// The places of the jumper blocks and input connectors are fixed by the highlight rectangles of
// the main window, which are given on the picture shown at 433 x 399 and scale by 600/433 in x
// and 553/399 in y. In picture pixels:
//   interrupt jumper row            x 44..212,  y 399..445
//   base address jumper block       x 399..534, y 399..445
//   input connector, counters 0-3   x 22..101,  y 100..356
//   input connector, counters 4-7   x 499..578, y 100..345

#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace photo {

class Part;

struct Trace
{
    QPolygonF points;
    double width;
};

struct Via
{
    QPointF c;
    bool tented;
};

struct SilkText
{
    QPointF at;
    QString text;
    double cap;
    double angle;
};

class Card
{
public:
    Card();
    ~Card();
    QImage render() const;

private:
    std::vector<std::unique_ptr<Part>> m_parts;
    std::vector<Trace> m_traces;
    std::vector<Via> m_vias;
    std::vector<SilkText> m_texts;
    QRectF m_board{3.5, 3.0, 593.0, 547.0};
    std::vector<QPointF> m_holes;

    template <typename T, typename... A> T& add(A&&... args)
    {
        auto part = std::make_unique<T>(std::forward<A>(args)...);
        T& ref = *part;
        m_parts.push_back(std::move(part));
        return ref;
    }
    void text(QPointF at, const QString& s, double cap, double angle = 0)
    {
        m_texts.push_back({at, s, cap, angle});
    }
    void trace(QPolygonF poly, double width = 1.55)
    {
        m_traces.push_back({std::move(poly), width});
    }
    void via(QPointF c, bool tented = true) { m_vias.push_back({c, tented}); }
};

} // namespace photo
