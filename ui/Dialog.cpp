#include "ui/Dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <cstdio>

#include "platform/Exception.h"
#include "ui/FocusKeeper.h"
#include "ui/Icons.h"
#include "ui/ListView.h"
#include "ui/WindowUi.h"

namespace trelan::ui {
namespace {

// IdOf reads this property to turn the widget of an event back into a control id.
const char kIdProperty[] = "trelanControlId";

class ModalRunner : public DialogRunner {
public:
  int Run(CDialog& dialog) override {
    // Ended already while it initialised.
    if (dialog.IsEnded()) return dialog.ModalResult();
    dialog.exec();
    return dialog.ModalResult();
  }
};

// Returns the slot itself so that InstallDialogRunner can overwrite it. The pointer is not owned:
// whoever installs a runner keeps it alive until it is replaced.
DialogRunner*& InstalledRunner() {
  static DialogRunner* runner = nullptr;
  return runner;
}

DialogRunner& Runner() {
  static ModalRunner modal;
  return InstalledRunner() ? *InstalledRunner() : modal;
}

// Height of a closed combo box in pixels; a font 16 pixels high gives 23.
int ComboFieldHeight(const QFont& font) { return QFontMetrics(font).height() + 7; }

constexpr int kSmallestPixelSize = 6;

// The font, no larger than `font`, in which `text` fits `width` pixels;
// the smallest tried when none does.
QFont FittingFont(const QFont& font, const QString& text, int width) {
  QFont f = font;
  int px = f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height();
  while (px > kSmallestPixelSize && QFontMetrics(f).horizontalAdvance(text) > width) {
    f.setPixelSize(--px);
  }
  return f;
}

const char kKeepWholeProperty[] = "trelanKeepWhole";

// A static text. One that keeps its text whole draws it in a smaller font
// when it does not fit, and marks a cut start with "…".
class StaticText : public QLabel {
public:
  StaticText(const QString& text, QWidget* parent) : QLabel(text, parent) { KeepRoomForAccents(); }

  QFont DrawnFont() const {
    if (!property(kKeepWholeProperty).toBool()) return font();
    return FittingFont(font(), text(), contentsRect().width());
  }

protected:
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) KeepRoomForAccents();
  }

  void paintEvent(QPaintEvent* event) override {
    if (!property(kKeepWholeProperty).toBool()) return QLabel::paintEvent(event);
    QFrame::paintEvent(event);
    QPainter p(this);
    const QRect r = contentsRect();
    const QFont f = DrawnFont();
    p.setFont(f);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QString shown = QFontMetrics(f).elidedText(text(), Qt::ElideLeft, r.width());
    p.drawText(r, static_cast<int>(alignment()), shown);
  }

private:
  // The text is drawn from the top of the label, its first line's top at
  // the font's ascent; at some sizes (see InkOf) the carons and accents of
  // the capitals rise a pixel or two above it and were cut off: "Šifra:"
  // read "Sifra:". The label keeps that room above its text. A framed text keeps the margins its frame
  // takes (the frame is drawn around them); it shows numbers only.
  void KeepRoomForAccents() {
    if (frameWidth() > 0) return;
    const int room = InkOf(font()).above - QFontMetrics(font()).ascent();
    if (contentsMargins().top() != room) setContentsMargins(0, room, 0, 0);
  }
};

// The scale of the units when the template fits as it is, and the smallest
// it is shrunk to.
constexpr int kFullScale = 1000;
constexpr int kSmallestScale = 500;

// The template's font shrunk to `scale` thousandths (its pixel size rounded
// down, so that the texts fit the shrunk controls).
QFont ScaledFont(const QFont& font, int scale) {
  QFont f = font;
  const int px = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
  f.setPixelSize(std::max(kSmallestPixelSize, px * scale / kFullScale));
  return f;
}

// A screen whose layout grows with its size: it has a list or a multi-line
// edit, which its size change stretches.
bool HasGrowingControl(const DialogTemplate& t) {
  for (const ControlTemplate& c : t.controls)
    if (c.kind == CtrlKind::ListView || (c.kind == CtrlKind::Edit && (c.style & ES_MULTILINE))) return true;
  return false;
}

// The mark of the focus: a frame of 2 pixels at 96 dpi (scaled with the
// dpi) in the palette's highlight colour, drawn over the edge of the control
// that has the focus. It takes no input; the control under it stays as it is.
int FocusMarkWidth() { return std::max(2, MulDiv(2, ScreenDpi(), 96)); }

class FocusMark : public QWidget {
public:
  explicit FocusMark(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
  }

  void Follow(QWidget* control) {
    if (!control || !control->isVisibleTo(parentWidget())) {
      hide();
      return;
    }
    setGeometry(control->geometry());
    raise();
    show();
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int w = FocusMarkWidth();
    const QColor c = palette().color(QPalette::Active, QPalette::Highlight);
    const QRect r = rect();
    p.fillRect(QRect(r.left(), r.top(), r.width(), w), c);
    p.fillRect(QRect(r.left(), r.bottom() + 1 - w, r.width(), w), c);
    p.fillRect(QRect(r.left(), r.top(), w, r.height()), c);
    p.fillRect(QRect(r.right() + 1 - w, r.top(), w, r.height()), c);
  }
};

// As the framework's command handling: a failure that reaches the end of a
// handler is reported, and the window goes on. No exception may cross Qt's
// event delivery.
template <typename F>
void ReportFailures(F&& handler) {
  try {
    handler();
  } catch (const CException& e) {
    e.ReportError();
  }
}

}  // namespace

DialogRunner* InstallDialogRunner(DialogRunner* runner) {
  DialogRunner* old = InstalledRunner();
  InstalledRunner() = runner;
  return old;
}

CDialog::CDialog(int templateId, QWidget* parent) : QDialog(parent), tmpl_(FindDialogTemplate(templateId)) {
  if (!tmpl_) {
    std::fprintf(stderr, "no dialog template %d\n", templateId);
    std::abort();
  }
  baseFont_ = TemplateFont(tmpl_->fontName, tmpl_->pointSize);
  font_ = baseFont_;
  units_ = BaseUnitsOf(font_);
  centred_ = !(tmpl_->style & DS_CHILD) && !HasGrowingControl(*tmpl_);
  setFont(font_);
  setObjectName(QString::number(templateId));
  setWindowTitle(QString::fromStdU16String(tmpl_->caption));
  resize(TemplateSize());
  CreateControls();
}

CDialog::~CDialog() = default;

QSize CDialog::TemplateSize() const {
  return QSize(MulDiv(tmpl_->cx, units_.cx * scale_, 4 * kFullScale), MulDiv(tmpl_->cy, units_.cy * scale_, 8 * kFullScale));
}

QRect CDialog::TemplateRect(const ControlTemplate& c) const {
  // As DluToPixels, with the units scaled.
  const int ux = units_.cx * scale_, uy = units_.cy * scale_;
  return QRect(origin_.x() + MulDiv(c.x, ux, 4 * kFullScale), origin_.y() + MulDiv(c.y, uy, 8 * kFullScale),
               MulDiv(c.cx, ux, 4 * kFullScale), MulDiv(c.cy, uy, 8 * kFullScale));
}

QRect CDialog::TemplateRect(int id) const {
  const ControlTemplate* c = tmpl_->Find(id);
  return c ? TemplateRect(*c) : QRect();
}

void CDialog::FitTemplate(QSize client) {
  const QSize full(MulDiv(tmpl_->cx, units_.cx, 4), MulDiv(tmpl_->cy, units_.cy, 8));
  int scale = kFullScale;
  if (client.width() > 0 && full.width() > client.width())
    scale = std::min(scale, client.width() * kFullScale / full.width());
  if (client.height() > 0 && full.height() > client.height())
    scale = std::min(scale, client.height() * kFullScale / full.height());
  scale = std::max(scale, kSmallestScale);
  bool relayout = false;
  if (scale != scale_) {
    scale_ = scale;
    ApplyFont(ScaledFont(baseFont_, scale_));
    relayout = true;
  }
  QPoint origin;
  if (centred_) {
    const QSize t = TemplateSize();
    origin = QPoint(std::max(0, (client.width() - t.width()) / 2), std::max(0, (client.height() - t.height()) / 2));
  }
  if (origin != origin_) {
    origin_ = origin;
    relayout = true;
  }
  if (relayout) RestoreTemplateLayout();
}

namespace {

// A push button's font: the default button, which Enter presses, stands
// out by its bold text.
QFont ButtonFont(const QFont& font, bool isDefault) {
  QFont f = font;
  f.setBold(isDefault);
  return f;
}

}  // namespace

void CDialog::ApplyFont(const QFont& font) {
  font_ = font;
  setFont(font_);
  for (QWidget* w : ordered_) {
    if (auto* list = qobject_cast<CListView*>(w)) list->ApplyFont(font_);
    if (auto* button = qobject_cast<QPushButton*>(w)) button->setFont(ButtonFont(font_, button->isDefault()));
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit->property(kKeepWholeProperty).toBool())
      FitEditText(edit);
  }
}

void CDialog::MarkFocus(QWidget* control) {
  if (!focusMark_) focusMark_ = new FocusMark(this);
  static_cast<FocusMark*>(focusMark_)->Follow(control);
}

// Adds one entry to ordered_ for each template control, in the same order. RestoreTemplateLayout
// pairs the two by index, which is why it runs only after the loop.
void CDialog::CreateControls() {
  QWidget* previousStop = nullptr;
  for (const ControlTemplate& c : tmpl_->controls) {
    QWidget* w = CreateControl(c);
    w->setProperty(kIdProperty, c.id);
    w->setObjectName(QString::number(c.id));
    w->setAccessibleName(QString::number(c.id));
    if (c.style & WS_DISABLED) w->setEnabled(false);
    if (c.style & WS_HIDDEN) w->hide();
    // Controls with the shared id IDC_STATIC are left out, so GetDlgItem cannot find them. If
    // another id occurs twice, the later control replaces the earlier in the map.
    if (c.id != IDC_STATIC) controls_[c.id] = w;
    ordered_.push_back(w);
    if (c.style & WS_TABSTOP) {
      // Each tab stop is chained to the one before it, which makes Tab follow the template order.
      if (previousStop) setTabOrder(previousStop, w);
      previousStop = w;
    }
    WatchControl(w);
  }
  RestoreTemplateLayout();
}

QWidget* CDialog::CreateControl(const ControlTemplate& c) {
  const QString text = QString::fromStdU16String(c.text);
  const Qt::FocusPolicy focus = (c.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
  switch (c.kind) {
    case CtrlKind::Static: {
      auto* label = new StaticText(text, this);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(((c.style & SS_RIGHT) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
      if (c.style & WS_BORDER) label->setFrameStyle(QFrame::Box | QFrame::Plain);
      label->setFocusPolicy(Qt::NoFocus);
      return label;
    }
    case CtrlKind::Icon: {
      auto* label = new QLabel(this);
      const QRect r = DluToPixels(c.x, c.y, c.cx, c.cy, units_);
      label->setPixmap(IconPixmap(text.toInt(), std::min(r.width(), r.height())));
      label->setFocusPolicy(Qt::NoFocus);
      return label;
    }
    case CtrlKind::Edit: {
      if (c.style & ES_MULTILINE) {
        auto* edit = new QPlainTextEdit(this);
        edit->setPlainText(text);
        // Tab leaves the field, as in a dialog.
        edit->setTabChangesFocus(true);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->setFocusPolicy(focus);
        return edit;
      }
      auto* edit = new QLineEdit(text, this);
      Qt::Alignment align = Qt::AlignLeft;
      if (c.style & ES_RIGHT) align = Qt::AlignRight;
      if (c.style & ES_CENTER) align = Qt::AlignHCenter;
      edit->setAlignment(align | Qt::AlignVCenter);
      if (c.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
      // Digits only; a range is the data exchange's check, because a ranged
      // validator would swallow Enter on an out-of-range text silently.
      if (c.style & ES_NUMBER)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
      edit->setFocusPolicy(focus);
      return edit;
    }
    case CtrlKind::PushButton: {
      auto* button = new QPushButton(text, this);
      button->setAutoDefault(false);
      button->setDefault((c.style & BS_DEFPUSHBUTTON) != 0);
      if (button->isDefault()) button->setFont(ButtonFont(font_, true));
      button->setFocusPolicy(focus);
      int id = c.id;
      connect(button, &QPushButton::clicked, this, [this, id] { SendCommand(id); });
      return button;
    }
    case CtrlKind::CheckBox: {
      auto* box = new QCheckBox(text, this);
      box->setFocusPolicy(focus);
      int id = c.id;
      connect(box, &QCheckBox::clicked, this, [this, id] { SendCommand(id); });
      return box;
    }
    case CtrlKind::ComboBox: {
      auto* combo = new QComboBox(this);
      combo->setEditable((c.style & CBS_DROPDOWN) != 0);
      combo->setInsertPolicy(QComboBox::NoInsert);
      for (const std::u16string& item : c.items) combo->addItem(QString::fromStdU16String(item));
      combo->setCurrentIndex(-1);
      // The template height is that of the dropped-down list.
      int itemHeight = QFontMetrics(font_).height() + 2;
      int listHeight = MulDiv(c.cy, units_.cy, 8) - ComboFieldHeight(font_);
      combo->setMaxVisibleItems(std::max(1, listHeight / itemHeight));
      combo->setFocusPolicy(focus);
      int id = c.id;
      connect(combo, &QComboBox::activated, this, [this, id](int) {
        auto it = selChange_.find(id);
        if (it == selChange_.end()) return;
        std::function<void()> handler = it->second;
        ReportFailures(handler);
      });
      return combo;
    }
    case CtrlKind::ListView: {
      auto* list = new CListView(c.style, font_, this);
      list->setFocusPolicy(focus);
      int id = c.id;
      connect(list, &CListView::Clicked, this, [this, id] {
        auto it = listClick_.find(id);
        if (it == listClick_.end()) return;
        std::function<void()> handler = it->second;
        ReportFailures(handler);
      });
      connect(list, &CListView::ContextMenuRequested, this, [this, id](QPoint pos) {
        auto it = contextMenu_.find(id);
        if (it == contextMenu_.end()) return;
        std::function<void(QPoint)> handler = it->second;
        ReportFailures([&] { handler(pos); });
      });
      return list;
    }
    case CtrlKind::SipPref: {
      // The device shell's soft-keyboard control has nothing to do here.
      auto* w = new QWidget(this);
      w->setFocusPolicy(Qt::NoFocus);
      return w;
    }
  }
  return new QWidget(this);
}

// Inner widgets, such as the edit part of a combo box, receive key and focus events themselves and
// need the filter too. Children created after this call are not watched.
void CDialog::WatchControl(QWidget* w) {
  w->installEventFilter(this);
  for (QWidget* child : w->findChildren<QWidget*>()) child->installEventFilter(this);
}

void CDialog::RestoreTemplateLayout() {
  for (size_t i = 0; i < tmpl_->controls.size(); ++i) {
    const ControlTemplate& c = tmpl_->controls[i];
    QRect r = TemplateRect(c);
    if (c.kind == CtrlKind::ComboBox) r.setHeight(ComboFieldHeight(font_));
    ordered_[i]->setGeometry(r);
  }
}

QWidget* CDialog::GetDlgItem(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

// qobject_cast turns both a missing control and one of another class into nullptr, so callers of
// these lookups need a single test.
QLineEdit* CDialog::Edit(int id) const { return qobject_cast<QLineEdit*>(GetDlgItem(id)); }
QPlainTextEdit* CDialog::MultiEdit(int id) const { return qobject_cast<QPlainTextEdit*>(GetDlgItem(id)); }
QPushButton* CDialog::Button(int id) const { return qobject_cast<QPushButton*>(GetDlgItem(id)); }
QCheckBox* CDialog::Check(int id) const { return qobject_cast<QCheckBox*>(GetDlgItem(id)); }
QComboBox* CDialog::Combo(int id) const { return qobject_cast<QComboBox*>(GetDlgItem(id)); }
CListView* CDialog::List(int id) const { return qobject_cast<CListView*>(GetDlgItem(id)); }
QLabel* CDialog::Static(int id) const { return qobject_cast<QLabel*>(GetDlgItem(id)); }

// Climbs from the widget to the direct child of the dialog, so the edit part inside a combo box
// yields the combo box's id. Static controls, the dialog itself and a null widget yield 0.
int CDialog::IdOf(const QWidget* widget) const {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (w->parentWidget() == this) {
      QVariant id = w->property(kIdProperty);
      return id.isValid() && id.toInt() != IDC_STATIC ? id.toInt() : 0;
    }
    if (w == this) return 0;
  }
  return 0;
}

// An unknown id, or a control of a kind without text, gives an empty string.
std::u16string CDialog::GetDlgItemText(int id) const {
  QWidget* w = GetDlgItem(id);
  QString text;
  if (auto* e = qobject_cast<QLineEdit*>(w))
    text = e->text();
  else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
    text = m->toPlainText();
  else if (auto* l = qobject_cast<QLabel*>(w))
    text = l->text();
  else if (auto* b = qobject_cast<QAbstractButton*>(w))
    text = b->text();
  else if (auto* c = qobject_cast<QComboBox*>(w))
    text = c->currentText();
  return text.toStdU16String();
}

void CDialog::SetDlgItemText(int id, const std::u16string& value) {
  QWidget* w = GetDlgItem(id);
  QString text = QString::fromStdU16String(value);
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(text);
    // Shows the beginning of a text that is longer than the field.
    e->setCursorPosition(0);
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
    m->setPlainText(text);
    // Typing goes on after the text.
    m->moveCursor(QTextCursor::End);
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setText(text);
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(text);
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // A combo box without an edit part ignores the text; its selection is set by index.
    if (c->isEditable()) c->setEditText(text);
  }
}

void CDialog::EnableItem(int id, bool enable) {
  if (QWidget* w = GetDlgItem(id)) w->setEnabled(enable);
}

bool CDialog::IsItemEnabled(int id) const {
  QWidget* w = GetDlgItem(id);
  // Qt also reports a control as disabled while its dialog is disabled.
  return w && w->isEnabled();
}

void CDialog::LimitText(int id, int maxChars) {
  // Zero or a negative limit goes back to 32767, the default maximum of a QLineEdit.
  if (auto* e = Edit(id)) e->setMaxLength(maxChars > 0 ? maxChars : 32767);
}

int CDialog::GetFocusId() const { return IdOf(QApplication::focusWidget()); }

void CDialog::SetFocusTo(int id) {
  if (QWidget* w = GetDlgItem(id)) w->setFocus(Qt::OtherFocusReason);
}

void CDialog::GotoDlgCtrl(int id) {
  QWidget* w = GetDlgItem(id);
  if (!w) return;
  w->setFocus(Qt::OtherFocusReason);
  if (auto* e = qobject_cast<QLineEdit*>(w))
    e->selectAll();
  else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
    m->selectAll();
}

void CDialog::KeepTextWhole(std::initializer_list<int> ids) {
  for (int id : ids) {
    QWidget* w = GetDlgItem(id);
    if (!w) continue;
    w->setProperty(kKeepWholeProperty, true);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      connect(edit, &QLineEdit::textChanged, this, [this, edit] { FitEditText(edit); });
      FitEditText(edit);
    }
    w->update();
  }
}

void CDialog::FitEditText(QLineEdit* edit) {
  // The room an edit leaves its text: its frame and text margins.
  const int room = edit->contentsRect().width() - 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4 -
                   edit->textMargins().left() - edit->textMargins().right();
  QFont f = FittingFont(font_, edit->text(), room);
  if (f != edit->font()) edit->setFont(f);
  edit->setToolTip(f.pixelSize() < font_.pixelSize() ? edit->text() : QString());
}

QFont CDialog::DrawnFont(int id) const {
  QWidget* w = GetDlgItem(id);
  if (auto* label = dynamic_cast<StaticText*>(w)) return label->DrawnFont();
  return w ? w->font() : font_;
}

void CDialog::SelectOnFocus(std::initializer_list<int> ids) {
  selectOnFocus_.insert(selectOnFocus_.end(), ids.begin(), ids.end());
}

void CDialog::NextDlgCtrl() { focusNextPrevChild(true); }

// Goes by the template's styles, first match first, and not by the present state of the buttons.
int CDialog::GetDefID() const {
  for (const ControlTemplate& c : tmpl_->controls)
    if (c.kind == CtrlKind::PushButton && (c.style & BS_DEFPUSHBUTTON)) return c.id;
  return IDOK;
}

bool CDialog::UpdateData(bool saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(dx);
  } catch (const DataExchangeFailure&) {
    // Nothing is rolled back: members transferred before the refused control keep their new
    // values.
    return false;
  }
  return true;
}

// Each id holds one handler per kind of event; registering again replaces the former one.
void CDialog::OnCommand(int id, std::function<void()> handler) { commands_[id] = std::move(handler); }
void CDialog::OnKillFocus(int id, std::function<void()> handler) { killFocus_[id] = std::move(handler); }
void CDialog::OnSelChange(int id, std::function<void()> handler) { selChange_[id] = std::move(handler); }
void CDialog::OnListClick(int id, std::function<void()> handler) { listClick_[id] = std::move(handler); }
void CDialog::OnContextMenu(int id, std::function<void(QPoint)> handler) { contextMenu_[id] = std::move(handler); }

void CDialog::SendCommand(int id) {
  auto it = commands_.find(id);
  if (it != commands_.end()) {
    // A copy: the handler may replace itself.
    std::function<void()> handler = it->second;
    ReportFailures(handler);
    return;
  }
  if (id == IDOK)
    ReportFailures([this] { OnOK(); });
  else if (id == IDCANCEL)
    ReportFailures([this] { OnCancel(); });
}

int CDialog::DoModal() {
  // Whichever runner runs it, the focus goes back where it was.
  FocusKeeper keep;
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  // Dialogs fill the screen of the device, as its windows do.
  resize(owner ? owner->size() : TemplateSize());
  InitDialog();
  return Runner().Run(*this);
}

// The state is reset before OnInitDialog, so a dialog can be run again and an EndDialog call made
// during initialisation is not lost.
void CDialog::InitDialog() {
  ended_ = false;
  result_ = IDCANCEL;
  focusFirstOnShow_ = OnInitDialog();
  // A dialog that is not yet visible keeps the flag, and showEvent sets the focus instead.
  if (focusFirstOnShow_ && isVisible()) {
    focusFirstOnShow_ = false;
    FocusFirstTabStop();
  }
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CDialog::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Records the result itself and calls the base class directly, passing by the override below.
void CDialog::EndDialog(int result) {
  ended_ = true;
  result_ = result;
  QDialog::done(result);
}

// Catches a close that did not come through EndDialog. Once the dialog has ended, the recorded
// result stands.
void CDialog::done(int r) {
  if (!ended_) {
    ended_ = true;
    result_ = r;
  }
  QDialog::done(r);
}

// Qt calls this when the window is closed, so closing goes through the IDCANCEL command, and the
// dialog stays open if the handler does not end it.
void CDialog::reject() { SendCommand(IDCANCEL); }

void CDialog::accept() { SendCommand(IDOK); }

void CDialog::FocusFirstTabStop() {
  for (const ControlTemplate& c : tmpl_->controls) {
    if (!(c.style & WS_TABSTOP)) continue;
    QWidget* w = GetDlgItem(c.id);
    // isVisibleTo asks whether the control would show within the dialog, which does not depend on
    // the dialog being on screen.
    if (!w || !w->isEnabled() || !w->isVisibleTo(this)) continue;
    w->setFocus(Qt::TabFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
    return;
  }
}

void CDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A form view is a child widget, not a window, and must not activate itself.
  if (isWindow()) activateWindow();
  if (focusFirstOnShow_) {
    focusFirstOnShow_ = false;
    FocusFirstTabStop();
  }
}

void CDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FitTemplate(size());
  OnSize(width(), height());
}

bool CDialog::HandleKey(QWidget* target, QKeyEvent* event) {
  // The keys of an open popup (a combo box's drop-down list) are the
  // popup's: Enter there picks the item, Escape closes the list, and
  // neither reaches the screen.
  if (target && target->window() != window() && target->window()->windowType() == Qt::Popup) return false;
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
    if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IdOf(target))))
      if (combo->view()->isVisible()) return false;
    SendCommand(IDCANCEL);
    return true;
  }
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  if (mods & Qt::AltModifier) return false;
  int id = IdOf(target);
  QWidget* control = GetDlgItem(id);
  if (auto* multi = qobject_cast<QPlainTextEdit*>(control)) {
    const ControlTemplate* c = tmpl_->Find(id);
    if ((c && (c->style & ES_WANTRETURN)) || (mods & Qt::ControlModifier)) {
      multi->insertPlainText(QStringLiteral("\n"));
      return true;
    }
  }
  if (auto* combo = qobject_cast<QComboBox*>(control))
    if (combo->view()->isVisible()) return false;
  if (auto* button = qobject_cast<QPushButton*>(control)) {
    if (button->isEnabled()) SendCommand(id);
    return true;
  }
  int def = GetDefID();
  QWidget* defButton = GetDlgItem(def);
  if (defButton && !defButton->isEnabled()) return true;
  SendCommand(def);
  return true;
}

void CDialog::keyPressEvent(QKeyEvent* event) {
  if (HandleKey(nullptr, event)) return;
  // Skips QDialog's own handler, which would act on Enter and Escape a second time.
  QWidget::keyPressEvent(event);
}

bool CDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  if (event->type() == QEvent::KeyPress) return HandleKey(widget, static_cast<QKeyEvent*>(event));
  if (event->type() == QEvent::Resize && widget->property(kKeepWholeProperty).toBool()) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) FitEditText(edit);
  }
  if (event->type() == QEvent::FocusIn) MarkFocus(GetDlgItem(IdOf(widget)));
  // The mark moves and resizes with its control.
  if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && focusMark_ && focusMark_->isVisible() &&
      widget->parentWidget() == this && IdOf(widget) != 0 && IdOf(QApplication::focusWidget()) == IdOf(widget))
    MarkFocus(widget);
  if (event->type() == QEvent::FocusIn && !selectOnFocus_.empty()) {
    auto* edit = qobject_cast<QLineEdit*>(widget);
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (edit && std::find(selectOnFocus_.begin(), selectOnFocus_.end(), IdOf(edit)) != selectOnFocus_.end() &&
        reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      edit->selectAll();
      // The press that brought the focus puts the caret where it landed;
      // the selection is made again when the tap ends.
      if (reason == Qt::MouseFocusReason) selectOnRelease_ = edit;
    }
    return false;
  }
  // A tap into such a field that still holds its whole text selected, as it
  // was entered, keeps it so: the next digit replaces the text. A second tap
  // puts the caret where it lands.
  if (event->type() == QEvent::MouseButtonPress && !selectOnFocus_.empty()) {
    auto* edit = qobject_cast<QLineEdit*>(widget);
    if (edit && edit->hasFocus() && !edit->text().isEmpty() && edit->selectedText() == edit->text() &&
        std::find(selectOnFocus_.begin(), selectOnFocus_.end(), IdOf(edit)) != selectOnFocus_.end())
      selectOnRelease_ = edit;
    return false;
  }
  if (event->type() == QEvent::MouseButtonRelease && selectOnRelease_ == widget) {
    QLineEdit* edit = selectOnRelease_;
    selectOnRelease_ = nullptr;
    // A selection dragged by the operator stays as it is.
    if (!edit->hasSelectedText()) edit->selectAll();
    return false;
  }
  if (event->type() == QEvent::FocusOut) {
    auto* fe = static_cast<QFocusEvent*>(event);
    // A message box, a popup or another window taking the focus is not the
    // operator leaving the field.
    if (fe->reason() == Qt::ActiveWindowFocusReason || fe->reason() == Qt::PopupFocusReason) return false;
    if (RefocusingAfterRefusal()) return false;
    int id = IdOf(widget);
    if (id == 0 || id == inKillFocus_) return false;
    // Focus moving inside one control (a combo box and its edit part).
    if (IdOf(QApplication::focusWidget()) == id) return false;
    auto it = killFocus_.find(id);
    if (it == killFocus_.end()) return false;
    std::function<void()> handler = it->second;
    int outer = inKillFocus_;
    inKillFocus_ = id;
    ReportFailures(handler);
    inKillFocus_ = outer;
  }
  return false;
}

CFormView::CFormView(int templateId, QWidget* parent) : CDialog(templateId, parent) {
  // QDialog makes itself a separate window even with a parent; plain widget flags let it sit
  // inside the parent.
  setWindowFlags(Qt::Widget);
}

}  // namespace trelan::ui
