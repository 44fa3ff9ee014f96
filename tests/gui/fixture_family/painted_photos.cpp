// Dishes seen from above, painted with QPainter: photos for the fixture recipes that come from
// nowhere but this file. A fixed seed per motif keeps every run's picture the same.

#include "fixture_family.h"

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <stdexcept>

namespace zestrel::fixture {
namespace {

constexpr int photoWidth = 1200;
constexpr int photoHeight = 900;
// (600, 450): the dishes and nearly all that lies on them are placed relative to this point.
const QPointF centre(photoWidth / 2.0, photoHeight / 2.0);

// Joins a QPainter with a seeded random generator. All random values come from one sequence, so an
// added, removed or moved draw changes whatever is painted after it. The methods expect no pen to
// be set and leave it that way; a drawing step that sets one must go back to Qt::NoPen, or the
// shapes that follow get outlines. The brush is not reset, so set it before drawing.
class Painter {
public:
    Painter(QImage& image, quint32 seed)
        : p_(&image)
        , random_(seed) {
        p_.setRenderHint(QPainter::Antialiasing);
        p_.setPen(Qt::NoPen);
    }

    QPainter& p() { return p_; }

    // generateDouble() lies in [0, 1), so `low` can come up and `high` is the open end.
    double uniform(double low, double high) {
        return low + random_.generateDouble() * (high - low);
    }
    // A point in the disc of `radius` round `at`, spread evenly over its area.
    QPointF inDisc(QPointF at, double radius) {
        // Area grows with the square of the radius, hence the root: a draw of 0.25 gives half the
        // radius, and the disc of half the radius holds just a quarter of the area. Without it the
        // points would crowd in the middle.
        const double r = radius * std::sqrt(random_.generateDouble());
        const double a = uniform(0, 2 * std::numbers::pi);
        return at + QPointF(r * std::cos(a), r * std::sin(a));
    }
    // Shifts each channel by its own amount, so the hue wanders a little as well as the
    // brightness. The clamp keeps light and dark colours within 0 to 255; alpha is passed on as it
    // was.
    QColor vary(QColor colour, int amount) {
        const auto shift = [&](int v) {
            return std::clamp(v + int(uniform(-amount, amount)), 0, 255);
        };
        return QColor(shift(colour.red()), shift(colour.green()), shift(colour.blue()),
                      colour.alpha());
    }

    // Planks running across the picture, with a fine grain.
    void wood(QColor base, int planks) {
        // Six planks, for example, are 150 pixels high each; together they fill the whole picture.
        const double h = double(photoHeight) / planks;
        for (int i = 0; i < planks; ++i) {
            const QRectF plank(0, i * h, photoWidth, h);
            // A factor below 100 makes lighter() darken, so planks vary to both sides of `base`.
            p_.fillRect(plank, base.lighter(int(uniform(92, 108))));
            QPen grain(base.darker(118), 1.5);
            for (int g = 0; g < 14; ++g) {
                grain.setColor(vary(base.darker(uniform(104, 125)), 6));
                p_.setPen(grain);
                // Starts at least 4 pixels inside the plank, so that the grain keeps clear of the
                // seams.
                const double y = plank.top() + uniform(4, h - 4);
                QPainterPath line(QPointF(0, y));
                line.cubicTo(photoWidth * 0.3, y + uniform(-6, 6), photoWidth * 0.7,
                             y + uniform(-6, 6), photoWidth, y + uniform(-3, 3));
                p_.drawPath(line);
            }
            // The seam is 3 pixels wide and lies half on the plank above. That one is already
            // painted, so nothing covers the seam afterwards.
            p_.setPen(QPen(base.darker(160), 3));
            p_.drawLine(QPointF(0, plank.top()), QPointF(photoWidth, plank.top()));
            p_.setPen(Qt::NoPen);
        }
    }

    // A flat surface with soft spots of light and shade.
    void surface(QColor base) {
        p_.fillRect(QRect(0, 0, photoWidth, photoHeight), base);
        for (int i = 0; i < 40; ++i) {
            const QPointF at(uniform(0, photoWidth), uniform(0, photoHeight));
            const double r = uniform(60, 220);
            QRadialGradient spot(at, r);
            QColor tone = random_.bounded(2) ? base.lighter(110) : base.darker(110);
            tone.setAlpha(70);
            spot.setColorAt(0, tone);
            // The same tone with no alpha at the rim lets each spot fade out instead of ending in
            // a visible edge.
            tone.setAlpha(0);
            spot.setColorAt(1, tone);
            p_.setBrush(spot);
            p_.drawEllipse(at, r, r);
        }
    }

    // Falls to the lower right, as if lit from the upper left. It is even up to 82 % of its radius
    // and fades from there. Paint it before the thing that casts it, which then covers all but the
    // outer part.
    void shadow(QPointF at, double radius) {
        QRadialGradient soft(at + QPointF(18, 26), radius * 1.08);
        soft.setColorAt(0.82, QColor(0, 0, 0, 110));
        soft.setColorAt(1, QColor(0, 0, 0, 0));
        p_.setBrush(soft);
        p_.drawEllipse(at + QPointF(18, 26), radius * 1.08, radius * 1.08);
    }

    // A round dish: its rim in `rim`, the well (where the food goes) `inner` wide.
    void dish(QPointF at, double radius, double inner, QColor rim) {
        shadow(at, radius);
        // The bright point sits up and left of the middle, matching the side the shadow falls away
        // from.
        QRadialGradient glaze(at - QPointF(radius * 0.3, radius * 0.3), radius * 1.4);
        glaze.setColorAt(0, rim.lighter(112));
        glaze.setColorAt(1, rim.darker(118));
        p_.setBrush(glaze);
        p_.drawEllipse(at, radius, radius);
        // Even up to 85 % of the width, then darker, which makes the well look sunk into the dish.
        QRadialGradient well(at, inner);
        well.setColorAt(0.85, rim.darker(104));
        well.setColorAt(1, rim.darker(122));
        p_.setBrush(well);
        p_.drawEllipse(at, inner, inner);
    }

    // `w` and `h` are full widths, unlike the radii drawEllipse() takes, and `angle` is in
    // degrees, clockwise. Moving the origin to `at` first makes the shape turn about its own
    // middle; restore() also brings back the caller's brush.
    void ellipse(QPointF at, double w, double h, double angle, const QBrush& brush) {
        p_.save();
        p_.translate(at);
        p_.rotate(angle);
        p_.setBrush(brush);
        p_.drawEllipse(QPointF(0, 0), w / 2, h / 2);
        p_.restore();
    }

    // A leaf with its middle vein, pointing along `angle`.
    void leaf(QPointF at, double length, double angle, QColor colour) {
        p_.save();
        p_.translate(at);
        p_.rotate(angle);
        QPainterPath shape(QPointF(-length / 2, 0));
        // A quadratic curve gets half as far out as its control point, so each side bulges by 0.21
        // of the length: a leaf of 100 is 42 wide.
        shape.quadTo(0, -length * 0.42, length / 2, 0);
        shape.quadTo(0, length * 0.42, -length / 2, 0);
        p_.setBrush(colour);
        p_.drawPath(shape);
        // The vein grows with the leaf but stays visible on small ones: 2.25 pixels for a length
        // of 90, 1.5 for anything up to 60.
        p_.setPen(QPen(colour.lighter(135), std::max(1.5, length / 40)));
        p_.drawLine(QPointF(-length * 0.45, 0), QPointF(length * 0.4, 0));
        p_.setPen(Qt::NoPen);
        p_.restore();
    }

    // A spoon or fork handle lying beside the dish.
    void cutlery(QPointF from, QPointF to, bool fork) {
        const QColor steel(196, 200, 204);
        QLinearGradient shine(from, from + QPointF(0, 30));
        shine.setColorAt(0, steel.lighter(120));
        shine.setColorAt(1, steel.darker(125));
        // The shadow goes first, a little wider than the handle (30 against 26) and moved down and
        // right.
        p_.setPen(QPen(QColor(0, 0, 0, 70), 30, Qt::SolidLine, Qt::RoundCap));
        p_.drawLine(from + QPointF(10, 14), to + QPointF(10, 14));
        p_.setPen(QPen(QBrush(shine), 26, Qt::SolidLine, Qt::RoundCap));
        p_.drawLine(from, to);
        p_.setPen(Qt::NoPen);
        const QLineF axis(to, from);
        p_.save();
        p_.translate(from);
        // QLineF::angle() counts counter-clockwise and rotate() clockwise, hence the minus. The
        // head is then drawn in coordinates whose origin is `from`.
        p_.rotate(-axis.angle() + 180);
        p_.setBrush(shine);
        if (fork) {
            p_.drawRoundedRect(QRectF(-10, -34, 80, 68), 20, 20);
            // The tines start at -30, -13, 4 and 21 and are 9 thick, so they end at 30 and stay
            // within the 68 pixels of the head.
            for (int t = 0; t < 4; ++t)
                p_.drawRoundedRect(QRectF(50, -30 + t * 17, 110, 9), 4, 4);
        } else {
            p_.drawEllipse(QPointF(70, 0), 90, 56);
        }
        p_.restore();
    }

private:
    QPainter p_;
    QRandomGenerator random_;
};

// Like the other motifs, painted from back to front: background, dish, food, garnish. A step moved
// earlier would disappear under the ones after it.
void paintSoup(Painter& d) {
    d.wood(QColor(74, 52, 38), 6);
    // a linen napkin under the bowl's edge
    d.p().save();
    d.p().translate(230, 700);
    d.p().rotate(-12);
    d.p().setBrush(QColor(226, 214, 190));
    d.p().drawRoundedRect(QRectF(-260, -170, 520, 340), 10, 10);
    d.p().restore();
    d.dish(centre, 340, 272, QColor(238, 236, 230));
    QRadialGradient soup(centre - QPointF(40, 50), 300);
    soup.setColorAt(0, QColor(247, 158, 52));
    soup.setColorAt(1, QColor(214, 104, 26));
    d.p().setBrush(soup);
    // 4 pixels smaller than the well, so a thin line of the dish stays visible round the soup.
    d.p().drawEllipse(centre, 268, 268);
    // the cream, stirred in a spiral
    QPainterPath swirl;
    for (int i = 0; i <= 220; ++i) {
        const double a = i * 0.09;
        // The radius grows with the angle. At i = 220 the angle is 19.8, a little over three
        // turns, and the radius about 178, well inside the soup's 268. Neighbouring turns lie
        // about 53 pixels apart.
        const QPointF at = centre + QPointF(std::cos(a), std::sin(a)) * (10 + a * 8.5);
        i == 0 ? swirl.moveTo(at) : swirl.lineTo(at);
    }
    d.p().setPen(QPen(QColor(255, 248, 236, 210), 13, Qt::SolidLine, Qt::RoundCap));
    // Without this the path would be filled with the soup's brush.
    d.p().setBrush(Qt::NoBrush);
    d.p().drawPath(swirl);
    d.p().setPen(Qt::NoPen);
    for (int i = 0; i < 34; ++i)
        d.ellipse(d.inDisc(centre, 200), 24, 13, d.uniform(0, 180), d.vary(QColor(72, 98, 48), 14));
    for (int i = 0; i < 26; ++i)
        d.leaf(d.inDisc(centre, 190), d.uniform(12, 20), d.uniform(0, 360),
               d.vary(QColor(70, 140, 50), 18));
    d.cutlery(QPointF(960, 320), QPointF(1160, 110), false);
}

void paintCake(Painter& d) {
    d.wood(QColor(196, 156, 112), 7);
    d.dish(centre, 420, 400, QColor(246, 246, 242));
    // the crust, then the apple slices in three rings
    QRadialGradient dough(centre, 380);
    dough.setColorAt(0, QColor(222, 172, 96));
    dough.setColorAt(0.92, QColor(204, 146, 70));
    dough.setColorAt(1, QColor(150, 96, 40));
    d.p().setBrush(dough);
    d.p().drawEllipse(centre, 380, 380);
    // `angle` is in radians and places the slice on its ring; the painter turns in degrees, hence
    // the conversion below.
    const auto slice = [&](double radius, double angle, double length) {
        const QPointF at = centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
        // each slice leans on the one before it, as when laid by hand
        const double degrees = angle * 180 / std::numbers::pi + 35;
        d.ellipse(at + QPointF(3, 4), length, length * 0.3, degrees, QColor(120, 70, 30, 90));
        d.ellipse(at, length, length * 0.3, degrees, d.vary(QColor(242, 216, 142), 8));
        d.p().save();
        d.p().translate(at);
        d.p().rotate(degrees);
        d.p().setPen(QPen(QColor(176, 66, 44), 4));
        d.p().setBrush(Qt::NoBrush);
        // drawArc() counts in sixteenths of a degree: from 20 to 160 degrees, which is one long
        // side of the slice, without its tips.
        d.p().drawArc(QRectF(-length / 2, -length * 0.15, length, length * 0.3), 20 * 16, 140 * 16);
        d.p().setPen(Qt::NoPen);
        d.p().restore();
    };
    // Radius, number and length per ring. The numbers shrink with the radius, so slices stand
    // about equally far apart: some 72 pixels on the outer ring and 70 on the other two.
    for (const auto& [radius, count, length] :
         {std::tuple{300.0, 26, 130.0}, std::tuple{190.0, 17, 120.0}, std::tuple{90.0, 8, 100.0}})
        for (int i = 0; i < count; ++i)
            slice(radius, 2 * std::numbers::pi * i / count, length);
    // Fills the gap the innermost ring leaves round the centre.
    QRadialGradient middle(centre, 48);
    middle.setColorAt(0, QColor(214, 150, 72));
    middle.setColorAt(1, QColor(190, 122, 52));
    d.p().setBrush(middle);
    d.p().drawEllipse(centre, 48, 48);
    // powdered sugar
    for (int i = 0; i < 900; ++i) {
        const double r = d.uniform(1, 3.2);
        d.p().setBrush(QColor(255, 255, 255, int(d.uniform(70, 170))));
        d.p().drawEllipse(d.inDisc(centre, 360), r, r);
    }
}

void paintPasta(Painter& d) {
    d.surface(QColor(52, 62, 70));
    d.dish(centre, 390, 300, QColor(248, 248, 246));
    // Each strand is drawn twice along one path, 11 pixels dark and then 8 light. The 1.5 pixels
    // left on either side outline it, which keeps crossing noodles apart.
    const auto noodle = [&](QPointF at, double reach) {
        QPainterPath strand(at);
        // Drawn ahead of the curve because the second control point is chosen round this end, the
        // first round the start.
        QPointF to = d.inDisc(at, reach);
        strand.cubicTo(d.inDisc(at, reach), d.inDisc(to, reach), to);
        d.p().setBrush(Qt::NoBrush);
        d.p().setPen(QPen(QColor(190, 150, 70), 11, Qt::SolidLine, Qt::RoundCap));
        d.p().drawPath(strand);
        d.p().setPen(QPen(d.vary(QColor(242, 212, 128), 10), 8, Qt::SolidLine, Qt::RoundCap));
        d.p().drawPath(strand);
        d.p().setPen(Qt::NoPen);
    };
    // The strands end at most 230 + 110 = 340 from the centre, within the plate's 390.
    for (int i = 0; i < 170; ++i)
        noodle(d.inDisc(centre, 230), 110);
    QRadialGradient sauce(centre - QPointF(20, 30), 170);
    sauce.setColorAt(0, QColor(214, 64, 40));
    sauce.setColorAt(0.8, QColor(178, 34, 22));
    // The same red without alpha, so the sauce runs out softly between the noodles.
    sauce.setColorAt(1, QColor(178, 34, 22, 0));
    d.p().setBrush(sauce);
    d.p().drawEllipse(centre, 175, 160);
    // A few more strands on top, so that the sauce seems to lie among the noodles.
    for (int i = 0; i < 26; ++i)
        noodle(d.inDisc(centre, 200), 90);
    for (const auto& [x, y, angle] : {std::tuple{-40.0, -50.0, 30.0},
                                      std::tuple{30.0, -20.0, -40.0}, std::tuple{0.0, 40.0, 100.0}})
        d.leaf(centre + QPointF(x, y), 90, angle, QColor(52, 128, 46));
    for (int i = 0; i < 70; ++i)
        d.ellipse(d.inDisc(centre, 150), d.uniform(6, 14), d.uniform(4, 8), d.uniform(0, 180),
                  QColor(250, 242, 212));
    d.cutlery(QPointF(1000, 560), QPointF(1170, 860), true);
}

void paintSalad(Painter& d) {
    d.surface(QColor(230, 226, 216));
    d.dish(centre, 410, 360, QColor(34, 66, 102));
    for (int i = 0; i < 110; ++i) {
        static const QColor greens[] = {QColor(96, 156, 58), QColor(128, 178, 74),
                                        QColor(64, 122, 44), QColor(150, 190, 90)};
        // The greens take turns by index, so each gets its share of the leaves (28 or 27 of 110);
        // vary() then keeps leaves of one green from looking alike.
        d.leaf(d.inDisc(centre, 290), d.uniform(70, 140), d.uniform(0, 360),
               d.vary(greens[i % 4], 10));
    }
    for (int i = 0; i < 12; ++i) { // cucumber
        const QPointF at = d.inDisc(centre, 260);
        d.p().setBrush(QColor(58, 106, 42));
        d.p().drawEllipse(at, 38, 38);
        d.p().setBrush(QColor(206, 228, 160));
        d.p().drawEllipse(at, 33, 33);
        d.p().setBrush(QColor(236, 244, 210));
        // The seeds sit one radian apart. 57 degrees is about one radian, so each seed also points
        // away from the middle of its slice.
        for (int s = 0; s < 6; ++s)
            d.ellipse(at + QPointF(std::cos(s), std::sin(s)) * 14, 6, 3, s * 57,
                      QColor(236, 244, 210));
    }
    for (int i = 0; i < 14; ++i) { // tomato quarters
        const QPointF at = d.inDisc(centre, 250);
        const double angle = d.uniform(0, 360);
        d.ellipse(at, 78, 56, angle, QColor(200, 40, 30));
        d.ellipse(at, 56, 36, angle, QColor(232, 86, 60));
        // The offset is not turned with the piece, so the highlight is up and left of the middle
        // at whatever angle the piece lies.
        d.ellipse(at - QPointF(10, 8), 14, 8, angle, QColor(255, 200, 180, 180));
    }
    for (int i = 0; i < 10; ++i) { // red onion rings
        const QPointF at = d.inDisc(centre, 240);
        const double r = d.uniform(26, 44);
        d.p().setBrush(Qt::NoBrush);
        d.p().setPen(QPen(QColor(150, 70, 140, 220), 6));
        // At most 300 degrees of the circle are drawn, so the rings stay open. Start and length
        // are again in sixteenths of a degree.
        d.p().drawArc(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r), int(d.uniform(0, 360)) * 16,
                      int(d.uniform(160, 300)) * 16);
        d.p().setPen(Qt::NoPen);
    }
    for (int i = 0; i < 14; ++i) { // feta
        const QPointF at = d.inDisc(centre, 180);
        d.p().save();
        d.p().translate(at);
        d.p().rotate(d.uniform(0, 90));
        d.p().setBrush(QColor(0, 0, 0, 50));
        d.p().drawRoundedRect(QRectF(-24, -20, 54, 50), 6, 6);
        d.p().setBrush(QColor(248, 246, 238));
        d.p().drawRoundedRect(QRectF(-27, -25, 54, 50), 6, 6);
        d.p().restore();
    }
    for (int i = 0; i < 12; ++i) { // olives
        const QPointF at = d.inDisc(centre, 250);
        const double angle = d.uniform(0, 180);
        d.ellipse(at, 40, 30, angle, QColor(58, 30, 46));
        d.ellipse(at - QPointF(7, 6), 10, 6, angle, QColor(150, 110, 130, 200));
    }
    for (int i = 0; i < 200; ++i) { // oregano
        d.p().setBrush(d.vary(QColor(90, 110, 50), 20));
        d.p().drawEllipse(d.inDisc(centre, 260), 2.5, 2.5);
    }
}

} // namespace

QByteArray paintedPhoto(const QString& motif) {
    // The seed and the painting function of each motif. Another seed gives another picture of the
    // same dish.
    static const std::map<QString, std::pair<quint32, std::function<void(Painter&)>>> motifs{
        {QStringLiteral("suppe"), {7, paintSoup}},
        {QStringLiteral("kuchen"), {11, paintCake}},
        {QStringLiteral("pasta"), {13, paintPasta}},
        {QStringLiteral("salat"), {17, paintSalad}},
    };
    const auto found = motifs.find(motif);
    if (found == motifs.end())
        throw std::invalid_argument("no painted photo of " + motif.toStdString());
    // A new QImage has undefined pixels, so a motif has to begin with wood() or surface(), which
    // cover the whole picture.
    QImage image(photoWidth, photoHeight, QImage::Format_RGB32);
    {
        // The block destroys the painter, and so ends the painting, before the image is encoded
        // below.
        Painter painter(image, found->second.first);
        found->second.second(painter);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 88);
    return bytes;
}

} // namespace zestrel::fixture
