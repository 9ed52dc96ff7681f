/*
 * Builds two settings panels and moves their values between the controls, the settings and the
 * database's config row. formShow fills the controls, the click handlers save or reload when a
 * checkbox changes, and formClose writes the values back to the settings. fillSettings copies the
 * controls as they stand, so edits not yet saved are included. In the first panel the same three
 * fields show either the region's values or the workstation's own, depending on the checkbox, so
 * the order of saving and showing matters there.
 */
#include "pricing/ui/PricingPanels.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "database/ConfigRow.h"
#include "pricing/RetailPricing.h"

namespace lomerin {

namespace {

const QString kCalc = QStringLiteral("Calculate");

// Covers the host with one captioned box, without margins, and returns the box as the parent for
// the panel's controls. The host must have no layout yet, since the new one installs itself there.
QGroupBox* framed(QWidget* host, const QString& caption, const char* name) {
  auto* outer = new QVBoxLayout(host);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* box = named(new QGroupBox(caption, host), name);
  outer->addWidget(box);
  return box;
}

QLineEdit* edit(const char* name, QWidget* parent) { return named(new QLineEdit(parent), name); }

// The own bands: settings key and edit.
struct Band {
  // The edit is a pointer to member, so one constant table serves any panel object; the loops
  // resolve it with this->*.
  const char* key;
  QLineEdit* MarginBandsPanel::*edit;
};
// The order is part of the contract with PricingSettings: fillSettings puts row i into bands[i],
// so "b50" is bands[0] and "f10000" is bands[5]. Changing a key makes the saved value unreachable,
// and the field falls back to "20".
const Band kBands[] = {{"b50", &MarginBandsPanel::MarginBefore50Edit},
                       {"f50to500", &MarginBandsPanel::MarginOver50Before500Edit},
                       {"f500to1000", &MarginBandsPanel::MarginOver500Before1000Edit},
                       {"f1000to3000", &MarginBandsPanel::MarginOver1000Before3000Edit},
                       {"f3000to7000", &MarginBandsPanel::MarginOver3000Before7000Edit},
                       {"f10000", &MarginBandsPanel::MarginOver10000Edit}};

}  // namespace

JvMarginsPanel::JvMarginsPanel(ClientContext& context, QWidget* parent)
    : MainTab(context, QStringLiteral("JvMarginsPanel"), parent) {
  QGroupBox* jv = framed(this, QStringLiteral("Максимальные наценки на ЖНВЛС"), "JvMarginsBox");
  auto* jl = new QFormLayout(jv);
  Region = named(new QLabel(QStringLiteral("Регион: "), jv), "Region");
  jl->addRow(Region);
  MarginJVBefore50Edit = edit("MarginJVBefore50Edit", jv);
  MarginJVOver50Before500Edit = edit("MarginJVOver50Before500Edit", jv);
  MarginJVOver500Edit = edit("MarginJVOver500Edit", jv);
  jl->addRow(QStringLiteral("До 50 рублей"), MarginJVBefore50Edit);
  jl->addRow(QStringLiteral("От 50 до 500 рублей"), MarginJVOver50Before500Edit);
  jl->addRow(QStringLiteral("Свыше 500 рублей"), MarginJVOver500Edit);
  JVControl = named(new QCheckBox(QStringLiteral("Автоматический контроль"), jv), "JVControl");
  jl->addRow(JVControl);
  PriceTypeForJV = named(new QComboBox(jv), "PriceTypeForJV");
  PriceTypeForJV->addItems({QStringLiteral("от цены производителя без НДС"), QStringLiteral("от цены производителя с НДС"),
                            QStringLiteral("от цены поставщика без НДС"), QStringLiteral("от цены поставщика с НДС")});
  jl->addRow(PriceTypeForJV);
  // clicked comes only from a user's click, not from setChecked, so formShow can set the box
  // without running the handler and its saving.
  connect(JVControl, &QCheckBox::clicked, this, [this] { guarded([&] { JVControlClick(); }); });
  // Connected after addItems on purpose of order: filling an empty combo box moves its index from
  // -1 to 0, and with the signal attached that would store 0 in the config row.
  connect(PriceTypeForJV, &QComboBox::currentIndexChanged, this,
          [this](int i) { guarded([&] { PriceTypeForJVChange(i); }); });
}

void JvMarginsPanel::showRegional() {
  if (!ctx.db.isOpen()) return;
  const std::pair<const char*, QLineEdit*> fields[] = {
      {"m50", MarginJVBefore50Edit}, {"o50d500", MarginJVOver50Before500Edit}, {"o500", MarginJVOver500Edit}};
  for (const auto& [column, edit] : fields) {
    const QVariant v = configValue(ctx.db, QString::fromLatin1(column));
    // A null column leaves the field's text as it was. Others are shown as whole numbers: 32.6
    // appears as 33.
    if (!v.isNull()) edit->setText(QString::number(qRound64(v.toDouble())));
  }
}

void JvMarginsPanel::JVControlClick() {
  IniFile& s = ctx.settings;
  if (!JVControl->isChecked()) {
    MarginJVBefore50Edit->setText(s.readString(kCalc, QStringLiteral("max_b50")));
    MarginJVOver50Before500Edit->setText(s.readString(kCalc, QStringLiteral("max_f50to500")));
    MarginJVOver500Edit->setText(s.readString(kCalc, QStringLiteral("max_f500")));
  } else {
    // This has to precede showRegional, which overwrites the same three fields. Otherwise the
    // typed maximums would be lost and could not come back when the box is cleared.
    if (!loading_) {
      s.beginUpdate();
      s.writeString(kCalc, QStringLiteral("max_b50"), MarginJVBefore50Edit->text());
      s.writeString(kCalc, QStringLiteral("max_f50to500"), MarginJVOver50Before500Edit->text());
      s.writeString(kCalc, QStringLiteral("max_f500"), MarginJVOver500Edit->text());
      s.endUpdate();
    }
    showRegional();
  }
  applyControl();
}

void JvMarginsPanel::PriceTypeForJVChange(int index) {
  // A combo box reports -1 when nothing is selected, and that is not stored as a choice.
  if (loading_ || index < 0 || !ctx.db.isOpen()) return;
  setConfigValue(ctx.db, QStringLiteral("jvtype"), index);
}

// The manual texts are taken from the fields whatever the checkbox says. Under automatic control
// they can be the rounded regional numbers, such as 33, while regional50 carries the config value
// 32.6. With a closed database the regional members stay as the caller passed them.
void JvMarginsPanel::fillSettings(PricingSettings& s) const {
  s.jvType = PriceTypeForJV->currentIndex();
  s.jvAuto = JVControl->isChecked();
  s.manual50 = MarginJVBefore50Edit->text();
  s.manual500 = MarginJVOver50Before500Edit->text();
  s.manualOver500 = MarginJVOver500Edit->text();
  if (ctx.db.isOpen()) {
    s.regional50 = configValue(ctx.db, QStringLiteral("m50"));
    s.regional500 = configValue(ctx.db, QStringLiteral("o50d500"));
    s.regionalOver500 = configValue(ctx.db, QStringLiteral("o500"));
  }
}

void JvMarginsPanel::applyControl() {
  // Disabling stops only the user's input. setText and text() still work on these fields, so
  // showRegional and fillSettings do not depend on this state.
  for (QWidget* w : std::initializer_list<QWidget*>{MarginJVBefore50Edit, MarginJVOver50Before500Edit,
                                                    MarginJVOver500Edit, PriceTypeForJV})
    w->setEnabled(!JVControl->isChecked());
}

void JvMarginsPanel::formShow() {
  // While this is set, PriceTypeForJVChange stores nothing and JVControlClick does not save the
  // fields, so values put in by code are not taken for the user's edits.
  loading_ = true;
  IniFile& s = ctx.settings;
  if (ctx.db.isOpen()) {
    const QVariant region = configValue(ctx.db, QStringLiteral("region"));
    if (!region.isNull()) Region->setText(QStringLiteral("Регион: ") + region.toString().trimmed());
  }
  // Shown first in both modes; with automatic control off, the workstation's own texts replace all
  // three just below.
  showRegional();
  // A workstation with no saved choice starts under automatic control.
  const bool jvAuto = s.readBool(kCalc, QStringLiteral("jv_auto"), true);
  JVControl->setChecked(jvAuto);
  if (!jvAuto) {
    MarginJVBefore50Edit->setText(s.readString(kCalc, QStringLiteral("max_b50")));
    MarginJVOver50Before500Edit->setText(s.readString(kCalc, QStringLiteral("max_f50to500")));
    MarginJVOver500Edit->setText(s.readString(kCalc, QStringLiteral("max_f500")));
  }
  applyControl();
  loading_ = false;
}

void JvMarginsPanel::formClose() {
  IniFile& s = ctx.settings;
  // Under automatic control the fields show the region's numbers, and saving those would overwrite
  // the workstation's own maximums.
  if (!JVControl->isChecked()) {
    s.writeString(kCalc, QStringLiteral("max_b50"), MarginJVBefore50Edit->text());
    s.writeString(kCalc, QStringLiteral("max_f50to500"), MarginJVOver50Before500Edit->text());
    s.writeString(kCalc, QStringLiteral("max_f500"), MarginJVOver500Edit->text());
  }
  s.writeBool(kCalc, QStringLiteral("jv_auto"), JVControl->isChecked());
}

MarginBandsPanel::MarginBandsPanel(ClientContext& context, QWidget* parent)
    : MainTab(context, QStringLiteral("MarginBandsPanel"), parent) {
  QGroupBox* bands = framed(this, QStringLiteral("Наценки товаров"), "MarginBandsBox");
  auto* bl = new QFormLayout(bands);
  MarginControl = named(new QCheckBox(QStringLiteral("Включить"), bands), "MarginControl");
  bl->addRow(MarginControl);
  MarginBefore50Edit = edit("MarginBefore50Edit", bands);
  MarginOver50Before500Edit = edit("MarginOver50Before500Edit", bands);
  MarginOver500Before1000Edit = edit("MarginOver500Before1000Edit", bands);
  MarginOver1000Before3000Edit = edit("MarginOver1000Before3000Edit", bands);
  MarginOver3000Before7000Edit = edit("MarginOver3000Before7000Edit", bands);
  MarginOver10000Edit = edit("MarginOver10000Edit", bands);
  bl->addRow(QStringLiteral("До 50 рублей"), MarginBefore50Edit);
  bl->addRow(QStringLiteral("От 50 до 500 рублей"), MarginOver50Before500Edit);
  bl->addRow(QStringLiteral("От 500 до 1000 рублей"), MarginOver500Before1000Edit);
  bl->addRow(QStringLiteral("От 1000 до 3000 рублей"), MarginOver1000Before3000Edit);
  bl->addRow(QStringLiteral("От 3000 до 7000 рублей"), MarginOver3000Before7000Edit);
  bl->addRow(QStringLiteral("Свыше 10000 рублей"), MarginOver10000Edit);
  KindOfPrice = named(new QComboBox(bands), "KindOfPrice");
  KindOfPrice->addItems({QStringLiteral("ПроизводительБезНДС"), QStringLiteral("ПроизводительСНДС"),
                         QStringLiteral("ЦенаБезНДС"), QStringLiteral("ЦенаСНДС")});
  bl->addRow(QStringLiteral("Тип контроля цены"), KindOfPrice);
  connect(MarginControl, &QCheckBox::clicked, this, [this] { guarded([&] { MarginControlClick(); }); });
}

void MarginBandsPanel::applyControl() {
  const bool on = MarginControl->isChecked();
  for (const Band& b : kBands) (this->*b.edit)->setEnabled(on);
  KindOfPrice->setEnabled(on);
  // The callback is supplied from outside and may be unset. It gets the opposite flag, so the
  // single percent and the bands are not editable at the same time.
  if (singlePercentEnabled) singlePercentEnabled(!on);
}

void MarginBandsPanel::MarginControlClick() {
  IniFile& s = ctx.settings;
  s.beginUpdate();
  // isChecked() is already the new state here. Turning on reloads the saved texts, with 20 for a
  // band that has none, over whatever the disabled fields show; turning off saves the fields, so
  // off and on again brings the same texts back.
  if (MarginControl->isChecked()) {
    s.writeBool(kCalc, QStringLiteral("rascen"), true);
    for (const Band& b : kBands)
      (this->*b.edit)->setText(s.readString(kCalc, QString::fromLatin1(b.key), QStringLiteral("20")));
  } else {
    s.writeBool(kCalc, QStringLiteral("rascen"), false);
    for (const Band& b : kBands) s.writeString(kCalc, QString::fromLatin1(b.key), (this->*b.edit)->text());
  }
  s.endUpdate();
  applyControl();
}

void MarginBandsPanel::fillSettings(PricingSettings& s) const {
  s.bandsOn = MarginControl->isChecked();
  // Texts are copied unparsed and also when bandsOn is false, so a reader of the settings has to
  // check bandsOn and convert them itself.
  for (size_t i = 0; i < std::size(kBands); ++i) s.bands[i] = (this->*kBands[i].edit)->text();
  s.kindOfPrice = KindOfPrice->currentIndex();
}

void MarginBandsPanel::formShow() {
  const IniFile& s = ctx.settings;
  // Counted from zero, the default 3 is the last entry, "ЦенаСНДС".
  KindOfPrice->setCurrentIndex(s.readInteger(kCalc, QStringLiteral("KindOfPrice"), 3));
  // setChecked emits no clicked, so MarginControlClick does not run and applyControl has to be
  // called explicitly at the end.
  MarginControl->setChecked(s.readBool(kCalc, QStringLiteral("rascen"), false));
  for (const Band& b : kBands) (this->*b.edit)->setText(s.readString(kCalc, QString::fromLatin1(b.key), QStringLiteral("20")));
  applyControl();
}

void MarginBandsPanel::formClose() {
  IniFile& s = ctx.settings;
  s.writeBool(kCalc, QStringLiteral("rascen"), MarginControl->isChecked());
  // Saved whether the box is on or off: unlike the regional fields of the other panel, these hold
  // only the workstation's own texts.
  for (const Band& b : kBands) s.writeString(kCalc, QString::fromLatin1(b.key), (this->*b.edit)->text());
  s.writeInteger(kCalc, QStringLiteral("KindOfPrice"), KindOfPrice->currentIndex());
}

}  // namespace lomerin
