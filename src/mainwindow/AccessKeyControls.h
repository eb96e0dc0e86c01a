#pragma once
// A label and a check box with an access key whose caption stays as the
// window's design gives it: text() is the caption without an ampersand, and
// the letter the key stands for is underlined where the platform shows access
// keys (on Windows while Alt is held, as in every Windows dialog). Alt and the
// letter work while the control is enabled: the label gives the focus to its
// buddy (the control it names); the check box is an access key's button as
// every other (FormDesign::pressOnAccessKey: it takes the focus and is ticked
// or unticked at once).
#include <QCheckBox>
#include <QLabel>

class AccessKeyLabel : public QLabel {
public:
    // `key` is the index in `caption` of the letter that is the access key.
    AccessKeyLabel(const QString& caption, qsizetype key, QWidget* parent);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_marked; // the caption with the ampersand before the key
    int m_shortcut = 0;
};

class AccessKeyCheckBox : public QCheckBox {
public:
    AccessKeyCheckBox(const QString& caption, qsizetype key, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_marked;
};
