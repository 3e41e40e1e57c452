// Draws the program's images. Run it after changing a drawing and commit its output:
//
//     drawimages resources/images
//
// Qt's PNG writer has no grey-with-alpha colour type, so those two images go through a small writer of our own.

#include <array>
#include <cstdio>
#include <functional>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QString>
#include <QtEndian>

namespace {

// Chooses how write() stores an image: Rgba saves it as drawn, GreyAlpha goes through
// encodeGreyAlphaPng, and Palette, Grey and Rgb first convert to an indexed, 8-bit grey or opaque
// format, so each file carries only the channels its image needs.
enum class PngKind { Rgba, GreyAlpha, Palette, Grey, Rgb };

const QColor blue(1, 152, 225);
const QColor darkBlue(1, 104, 168);
const QColor ink(48, 48, 48);
const QColor markRed(254, 0, 0);

// Sizes are set in pixels, not points, so text comes out the same size whatever resolution the
// offscreen platform reports.
QFont uiFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// The key symbol of the key card: a ring, a shaft and two teeth, drawn into the rectangle it is given.
void drawKey(QPainter& painter, const QRectF& box, const QColor& colour) {
    // Proportions follow the box height, except the tooth width, which follows its width. For the
    // key symbol's box (1, 0, 54, 14): ring = 5.88, centre x = 1 + 5.88 + 1.12 = 8, and the ring
    // is drawn with radius 4.7. The shaft starts at x 12.7 and runs to the right edge at 55.
    const qreal h = box.height();
    const qreal ring = h * 0.42;
    const QPointF centre(box.left() + ring + h * 0.08, box.center().y());
    // save and restore hand the painter back with the caller's pen, brush and hints, since
    // drawKeyCardHelp goes on drawing text after the key.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, h * 0.18));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, ring * 0.8, ring * 0.8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const qreal shaftTop = centre.y() - h * 0.11;
    const qreal shaftLeft = centre.x() + ring * 0.8;
    painter.drawRect(QRectF(shaftLeft, shaftTop, box.right() - shaftLeft, h * 0.22));
    const qreal tooth = box.width() * 0.06;
    painter.drawRect(QRectF(box.right() - tooth * 3.4, shaftTop, tooth, h * 0.42));
    painter.drawRect(QRectF(box.right() - tooth * 1.2, shaftTop, tooth * 1.2, h * 0.5));
    painter.restore();
}

QImage canvas(int width, int height, const QColor& fill) {
    // ARGB32 keeps the alpha of a transparent fill; write() reduces each image to its PNG kind
    // afterwards.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(fill);
    return image;
}

QImage drawIcon() {
    QImage image = canvas(256, 256, Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient spans the tile's top (16) to its bottom (240), so both end colours land on its
    // edges.
    QLinearGradient tile(0, 16, 0, 240);
    tile.setColorAt(0, QColor(74, 190, 242));
    tile.setColorAt(1, darkBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(16, 16, 224, 224), 44, 44);

    // An envelope ...
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(48, 72, 150, 104), 10, 10);
    p.setPen(QPen(darkBlue, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(58, 84), QPointF(123, 136), QPointF(188, 84)}));

    // ... sealed by a padlock.
    p.setPen(QPen(QColor(120, 120, 120), 11, Qt::SolidLine, Qt::FlatCap));
    // Qt measures arcs in sixteenths of a degree, so 0 to 180 * 16 is the upper half of the
    // 50-wide shackle. The legs below start at its ends, x 158 and 158 + 50 = 208.
    p.drawArc(QRectF(158, 126, 50, 56), 0, 180 * 16);
    p.drawLine(QPointF(158, 154), QPointF(158, 166));
    p.drawLine(QPointF(208, 154), QPointF(208, 166));
    p.setPen(QPen(Qt::white, 4));
    p.setBrush(QColor(242, 183, 5));
    p.drawRoundedRect(QRectF(144, 160, 78, 62), 9, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 64, 0));
    p.drawEllipse(QPointF(183, 184), 8, 8);
    p.drawRect(QRectF(180, 186, 6, 20));
    return image;
}

QImage drawLogo() {
    QImage image = canvas(69, 19, Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(uiFont(17, true));
    p.setPen(ink);
    // The text gets the left 50 pixels; the two dots at x 58 and 65 fill the remaining 19.
    p.drawText(QRect(0, 0, 50, 19), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("tavlo"));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(58, 11), 3.5, 3.5);
    p.drawEllipse(QPointF(65, 11), 2.5, 2.5);
    return image;
}

QImage drawKeySymbol() {
    QImage image = canvas(56, 14, Qt::transparent);
    QPainter p(&image);
    drawKey(p, QRectF(1, 0, 54, 14), ink);
    return image;
}

// A corner of the key card: the "#" column with the numbers shown on screen and the key column with the codes.
QImage drawKeyCardHelp() {
    QImage image = canvas(140, 65, Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 150, 150), 1));
    p.setBrush(QColor(246, 250, 253));
    p.drawRoundedRect(QRectF(0.5, 0.5, 139, 64), 5, 5);
    p.setPen(QColor(190, 190, 190));
    // Half-pixel coordinates put one-pixel lines on pixel centres, so antialiasing keeps them
    // sharp instead of spreading them over two rows or columns.
    p.drawLine(QPointF(62.5, 4), QPointF(62.5, 61));
    p.drawLine(QPointF(4, 17.5), QPointF(136, 17.5));

    p.setFont(uiFont(11, true));
    p.setPen(ink);
    p.drawText(QRect(4, 2, 56, 14), Qt::AlignCenter, QStringLiteral("#"));
    drawKey(p, QRectF(86, 4, 30, 9), ink);

    const char* const rows[][2] = {{"0412", "385920"}, {"0413", "771046"}, {"0414", "902318"}};
    p.setFont(uiFont(10, false));
    // Rows start at y 20, 34 and 48. The middle row's red frame and tint are drawn before its
    // text, so the text stays on top.
    for (int i = 0; i < 3; ++i) {
        const int y = 20 + i * 14;
        if (i == 1) {
            p.setPen(QPen(markRed, 1.5));
            p.setBrush(QColor(255, 236, 236));
            p.drawRoundedRect(QRectF(6, y - 0.5, 128, 14), 3, 3);
        }
        p.setPen(ink);
        p.drawText(QRect(4, y, 56, 13), Qt::AlignCenter, QString::fromLatin1(rows[i][0]));
        p.drawText(QRect(64, y, 72, 13), Qt::AlignCenter, QString::fromLatin1(rows[i][1]));
    }
    return image;
}

// The top of the key card with its number framed.
QImage drawCardNumberHelp() {
    QImage image = canvas(140, 69, Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 150, 150), 1));
    p.setBrush(QColor(246, 250, 253));
    p.drawRoundedRect(QRectF(0.5, 0.5, 139, 68), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRoundedRect(QRectF(4, 4, 132, 6), 2, 2);

    p.setPen(QPen(markRed, 1.5));
    p.setBrush(QColor(255, 236, 236));
    p.drawRoundedRect(QRectF(22, 13, 96, 18), 3, 3);
    p.setFont(uiFont(12, true));
    p.setPen(ink);
    p.drawText(QRect(22, 13, 96, 18), Qt::AlignCenter, QStringLiteral("A123456789"));

    p.setPen(QColor(200, 200, 200));
    // Grid lines at y 38, 47, 56 and 65 and at x 36, 68 and 100.
    for (int y = 38; y < 66; y += 9)
        p.drawLine(QPointF(8, y + 0.5), QPointF(132, y + 0.5));
    for (int x = 36; x < 132; x += 32)
        p.drawLine(QPointF(x + 0.5, 36), QPointF(x + 0.5, 64));
    return image;
}

QImage drawKeyFieldBackground() {
    QImage image = canvas(130, 22, Qt::white);
    QPainter p(&image);
    QLinearGradient shade(0, 0, 0, 22);
    shade.setColorAt(0, QColor(232, 232, 232));
    shade.setColorAt(0.3, Qt::white);
    p.fillRect(image.rect(), shade);
    p.setPen(QColor(160, 160, 160));
    // With the integer overload, a 129 by 21 outline covers the outermost pixel row and column of
    // the 130 by 22 image.
    p.drawRect(0, 0, 129, 21);
    drawKey(p, QRectF(98, 6, 28, 10), QColor(215, 215, 215));
    return image;
}

QImage drawQuestion() {
    QImage image = canvas(20, 19, Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawEllipse(QRectF(1.5, 1, 17, 17));
    p.setFont(uiFont(14, true));
    p.setPen(Qt::white);
    p.drawText(QRect(1, 0, 19, 19), Qt::AlignCenter, QStringLiteral("?"));
    return image;
}

QImage drawBackground() {
    QImage image = canvas(512, 512, Qt::white);
    QPainter p(&image);
    QLinearGradient fade(0, 0, 0, 512);
    fade.setColorAt(0, Qt::white);
    fade.setColorAt(1, QColor(226, 226, 226));
    p.fillRect(image.rect(), fade);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 90), 6));
    // Lines start 512 pixels to the left so the diagonals cover the whole square. x from -512 to
    // 480 in steps of 32 gives 32 lines, each rising from the bottom edge to the top edge 512
    // pixels to its right.
    for (int x = -512; x < 512; x += 32)
        p.drawLine(QPointF(x, 512), QPointF(x + 512, 0));
    return image;
}

quint32 crc32(const QByteArray& bytes) {
    // The table is built on the first call only and kept for later ones. The loop is the reflected
    // CRC-32 that PNG chunks use, starting from and ending with all bits inverted.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (char b : bytes)
        crc = table[(crc ^ static_cast<quint8>(b)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void appendChunk(QByteArray& png, const char* type, const QByteArray& data) {
    char length[4];
    qToBigEndian(static_cast<quint32>(data.size()), length);
    png.append(length, 4);
    // The CRC covers type and data but not the length, and the length counts only the data, so the
    // empty IEND chunk has length 0.
    const QByteArray typed = QByteArray(type, 4) + data;
    png.append(typed);
    char crc[4];
    qToBigEndian(crc32(typed), crc);
    png.append(crc, 4);
}

// PNG colour type 4, 8 bits: grey and alpha per pixel, no filtering.
QByteArray encodeGreyAlphaPng(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // The 13 IHDR bytes: width, height, bit depth 8 and colour type 4. The last three
    // (compression, filter and interlace method) stay zero, meaning deflate, adaptive filtering
    // and no interlacing.
    QByteArray header(13, '\0');
    qToBigEndian(static_cast<quint32>(image.width()), header.data());
    qToBigEndian(static_cast<quint32>(image.height()), header.data() + 4);
    header[8] = 8;
    header[9] = 4;
    QByteArray raw;
    for (int y = 0; y < image.height(); ++y) {
        // Each row starts with filter type 0, so its pixel bytes follow unchanged: a row of width
        // w takes 1 + 2w bytes.
        raw.append('\0');
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            raw.append(static_cast<char>(qGray(line[x])));
            raw.append(static_cast<char>(qAlpha(line[x])));
        }
    }
    // qCompress puts the length in front of the zlib stream; PNG wants the stream alone.
    const QByteArray compressed = qCompress(raw, 9).mid(4);
    // The eight-byte PNG signature, then the IHDR, IDAT and IEND chunks in the order the format
    // requires.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

bool write(const QString& path, const QImage& image, PngKind kind) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the previous image in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    bool written = false;
    switch (kind) {
    case PngKind::GreyAlpha:
        written = file.write(encodeGreyAlphaPng(image)) >= 0;
        break;
    case PngKind::Palette:
        written =
            image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither).save(&file, "PNG", 9);
        break;
    case PngKind::Grey:
        written = image.convertToFormat(QImage::Format_Grayscale8).save(&file, "PNG", 9);
        break;
    case PngKind::Rgb:
        written = image.convertToFormat(QImage::Format_RGB32).save(&file, "PNG", 9);
        break;
    case PngKind::Rgba:
        written = image.save(&file, "PNG", 9);
        break;
    }
    // commit is reached only when encoding succeeded; otherwise the uncommitted QSaveFile discards
    // its temporary file when it goes out of scope.
    return written && file.commit();
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform is the default, so no display is needed; a platform set in the
    // environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object must exist before fonts are used, and it removes Qt's own arguments
    // before argc is checked.
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: drawimages <output folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));

    struct Drawing {
        const char* name;
        std::function<QImage()> draw;
        PngKind kind;
    };
    const Drawing drawings[] = {
        {"tavlo_icon.png", drawIcon, PngKind::Rgba},
        {"tavlo_logo.png", drawLogo, PngKind::GreyAlpha},
        {"key.png", drawKeySymbol, PngKind::GreyAlpha},
        {"helpnogle.png", drawKeyCardHelp, PngKind::Palette},
        {"helpnoglekortnummer.png", drawCardNumberHelp, PngKind::Palette},
        {"noglebg.png", drawKeyFieldBackground, PngKind::Grey},
        {"question.png", drawQuestion, PngKind::Rgb},
        {"background.png", drawBackground, PngKind::Grey},
    };
    for (const Drawing& drawing : drawings) {
        const QString path = folder.filePath(QString::fromLatin1(drawing.name));
        // The first failure stops the run with exit code 1; files written before it stay written.
        // A wrong argument count exits with 2.
        if (!write(path, drawing.draw(), drawing.kind)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
