// The status bar's six parts with fixed widths. Parts that do not fit are cut
// off at the window's edge instead of widening the window.
#pragma once

#include <QString>
#include <QWidget>
#include <array>

namespace pictorva {

class StatusParts : public QWidget {
  public:
    // The status bar's field 2 holds the saved count and the speed; fields 0 to 3 end at
    // 610 px, so field 4 (the pending pages) begins inside the 756-pixel window.
    static constexpr std::array<int, 6> kWidths{10, 260, 210, 130, 150, 500};

    explicit StatusParts(QWidget* parent = nullptr);

    void setPart(int part, const QString& text);
    QString part(int part) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::array<QString, 6> texts_;
};

}  // namespace pictorva
