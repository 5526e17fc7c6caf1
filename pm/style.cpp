// The style the program's widgets are drawn in: the application's own (the
// desktop's, or the one the user chose with -style), with one icon loaded
// when it is first drawn instead of when it is asked for.
//
// Every QMenuBar asks its style for the icon of its overflow button when it
// is made. The common styles load that icon from a PNG file by asking every
// image format plugin installed (JPEG, GIF, ICO, ...) whether it can read
// it: four libraries loaded, a fifth of a megabyte resident and about a
// millisecond at start, for a button shown only when the menus do not fit
// the frame's width.
#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include "pm/internal.h"

namespace {

// An icon that asks `style` for the real one the first time it is drawn or
// measured.
class DeferredIconEngine : public QIconEngine {
 public:
  DeferredIconEngine(QStyle* style, QStyle::StandardPixmap which, Qt::LayoutDirection direction)
      : style_(style), which_(which), direction_(direction) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return icon().pixmap(size, scale, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  bool isNull() override { return false; }
  QString key() const override { return QStringLiteral("lexora-deferred"); }
  QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

 private:
  const QIcon& icon() {
    if (!made_) {
      made_ = true;
      if (style_) {
        QStyleOption option;
        option.direction = direction_;
        icon_ = style_->standardIcon(which_, &option);
      }
    }
    return icon_;
  }

  QPointer<QStyle> style_;  // the application's style, which outlives every widget
  QStyle::StandardPixmap which_;
  Qt::LayoutDirection direction_;
  bool made_ = false;
  QIcon icon_;
};

class ProgramStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
    if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton) {
      const Qt::LayoutDirection direction =
          option ? option->direction : widget ? widget->layoutDirection() : QGuiApplication::layoutDirection();
      return QIcon(new DeferredIconEngine(baseStyle(), which, direction));
    }
    return QProxyStyle::standardIcon(which, option, widget);
  }
};

}  // namespace

namespace pmlayer {

void installStyle() {
  // A new instance of the application's style, which the proxy then owns.
  QStyle* base = QStyleFactory::create(QApplication::style()->name());
  if (base == nullptr) return;  // a style without a factory: leave it be
  QApplication::setStyle(new ProgramStyle(base));
}

}  // namespace pmlayer
