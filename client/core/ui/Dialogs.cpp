/*
 * Builds the program's small windows in code: the About window, the notice window and a bare
 * frame. The About window gets its texts from FormShow and closes on OK. The notice window is
 * filled and run by ask, which hands back the user's answer through Confirmed.
 */
#include "core/ui/Dialogs.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/ClientContext.h"

namespace lomerin {

TInformationForm::TInformationForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("InformationForm"));
  setWindowTitle(QStringLiteral("О программе"));
  setModal(true);
  auto* lay = new QVBoxLayout(this);
  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::StyledPanel);
  auto* pl = new QVBoxLayout(panel);
  TitleLabel = new QLabel(QStringLiteral("Lomerin клиент"), panel);
  QFont f = TitleLabel->font();
  f.setPointSize(14);
  f.setBold(true);
  TitleLabel->setFont(f);
  VersionLabel = new QLabel(panel);
  VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
  ContactLabel = new QLabel(panel);
  ContactLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  pl->addWidget(TitleLabel);
  pl->addWidget(VersionLabel);
  pl->addWidget(ContactLabel);
  lay->addWidget(panel);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  lay->addWidget(Button1, 0, Qt::AlignHCenter);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

// The constructor leaves both labels empty, so this has to run before the window is shown. The
// contact setting marks line breaks with a bar: "A|B" appears as two lines.
void TInformationForm::FormShow(const QString& supportContact) {
  VersionLabel->setText(QStringLiteral("Версия ") + programVersion());
  ContactLabel->setText(QString(supportContact).replace(u'|', u'\n'));
}

namespace {
// Paints the warning triangle at run time, so no image file is needed. The text box starts at y =
// 14 to set the mark lower, where the triangle is wide enough for it.
QPixmap attentionPicture() {
  QPixmap pm(64, 64);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(255, 200, 0));
  p.setPen(QPen(QColor(120, 80, 0), 2));
  const QPointF tri[3] = {{32, 4}, {60, 58}, {4, 58}};
  p.drawPolygon(tri, 3);
  QFont f;
  f.setBold(true);
  f.setPixelSize(34);
  p.setFont(f);
  p.setPen(Qt::black);
  p.drawText(QRect(0, 14, 64, 44), Qt::AlignCenter, QStringLiteral("!"));
  return pm;
}
}  // namespace

TAttentionForm::TAttentionForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AttentionForm"));
  setWindowTitle(QStringLiteral("Внимание"));
  setFixedSize(500, 448);
  setModal(true);
  auto* lay = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  Picture = new QLabel(this);
  Picture->setPixmap(attentionPicture());
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont big = Label1->font();
  big.setPointSize(20);
  Label1->setFont(big);
  Label1->setWordWrap(true);
  top->addWidget(Picture);
  top->addWidget(Label1, 1);
  lay->addLayout(top);
  QFont mid = font();
  mid.setPointSize(13);
  // Goes through the addresses of the members, so that one loop both creates the three labels and
  // stores them; their order here is their order on the screen.
  for (QLabel** l : {&Label2, &Label3, &Label4}) {
    *l = new QLabel(this);
    (*l)->setFont(mid);
    (*l)->setWordWrap(true);
    lay->addWidget(*l);
  }
  Label2->setObjectName(QStringLiteral("Label2"));
  Label3->setObjectName(QStringLiteral("Label3"));
  Label4->setObjectName(QStringLiteral("Label4"));
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  // The window has a fixed size, and the stretch of 1 gives the list the height that the labels
  // and buttons leave over.
  lay->addWidget(Memo1, 1);
  auto* buttons = new QHBoxLayout;
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Отмена"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  lay->addLayout(buttons);
  // Confirmed is set before accept, because accept ends the exec call in ask, which then returns
  // the flag.
  connect(Button1, &QPushButton::clicked, this, [this] {
    Confirmed = true;
    accept();
  });
  connect(Button2, &QPushButton::clicked, this, [this] {
    Confirmed = false;
    reject();
  });
}

// Fills the window anew on each call, so one form can serve several notices. It blocks until the
// window is closed.
bool TAttentionForm::ask(const Notice& n) {
  Label1->setText(n.heading);
  Label2->setText(n.line1);
  Label3->setText(n.line2);
  Label4->setText(n.line3);
  Memo1->setPlainText(n.list.join(u'\n'));
  // Clears the answer of an earlier call. Closing the window by Esc or its frame runs neither
  // button handler, so it counts as a refusal.
  Confirmed = false;
  exec();
  return Confirmed;
}

// Sets no more than the name, the title and a starting size, which the user can change; the
// content is left to whoever creates the window.
FrameWindow::FrameWindow(const QString& className, const QString& caption, QWidget* parent) : QDialog(parent) {
  setObjectName(className);
  setWindowTitle(caption);
  resize(640, 420);
}

}  // namespace lomerin
