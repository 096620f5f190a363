// Renders the program's scalable icon into the bitmap sizes that menus and panels use:
// mirelka-iconpack SVG OUTROOT NAME SIZE... writes OUTROOT/<SIZE>x<SIZE>/apps/NAME.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Draws one SVG at each size asked for and saves each drawing as a PNG, in the order of the
// arguments. It stops at the first bad size or failed write, so the icons of the sizes before it
// stay on disk.
int main(int argc, char* argv[]) {
  // No display is needed for drawing into an image.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt picks its platform plugin while this object is built, so the variable has to be set before
  // it.
  QGuiApplication application(argc, argv);
  const QStringList args = QGuiApplication::arguments();
  if (args.size() < 5) {
    std::fprintf(stderr, "usage: mirelka-iconpack SVG OUTROOT NAME SIZE...\n");
    return 2;
  }
  QSvgRenderer renderer(args[1]);
  if (!renderer.isValid()) {
    std::fprintf(stderr, "mirelka-iconpack: %s is no readable SVG drawing\n", qPrintable(args[1]));
    return 1;
  }
  for (qsizetype i = 4; i < args.size(); ++i) {
    bool ok = false;
    const int size = args[i].toInt(&ok);
    if (!ok || size < 8 || size > 1024) {
      std::fprintf(stderr, "mirelka-iconpack: %s is no icon size (8 to 1024)\n", qPrintable(args[i]));
      return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      // The inner scope ends the painter before the image is saved.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      renderer.render(&painter, QRectF(0, 0, size, size));
    }
    // Both %2 marks take the size: 48 gives OUTROOT/48x48/apps.
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
    const QString path = folder + u'/' + args[3] + QStringLiteral(".png");
    if (!QDir().mkpath(folder) || !image.save(path, "PNG")) {
      std::fprintf(stderr, "mirelka-iconpack: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
