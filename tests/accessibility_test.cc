// The main dialog as assistive technology sees it through Qt's accessibility interface, and as a
// person who uses only the keyboard works it: names, roles and values of every control, the
// children in reading order, the status line's announcements, and Tab, Space and the arrows
// reaching and working every control with the focus drawn.
#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QTest>
#include <vector>

#include "jobs/render_job.h"
#include "tests/support/dialog_harness.h"
#include "ui/control_ids.h"
#include "ui/main_dialog_template.h"

namespace {

QAccessibleInterface* Accessible(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

// The tab order from the x box: the number boxes as the template orders them, then every other
// control that takes input in reading order, group by group.
const std::vector<int> kTabOrder = {
    IDC_X,           IDC_Y,
    IDC_ZOOM,        IDC_CR,
    IDC_CI,          IDC_JULIA,
    IDC_FILENAME,    IDC_RESOLUTION_SLIDER,
    IDC_UP,          IDC_LEFT,
    IDC_RIGHT,       IDC_DOWN,
    IDC_IN,          IDC_OUT,
    IDC_BICHROME,    IDC_LUMA_SLIDER,
    IDC_SHUFFLE,     IDC_RED_SLIDER,
    IDC_RESET,       IDC_GREEN_SLIDER,
    IDC_BLUE_SLIDER, IDC_GAMMA_SLIDER,
    IDC_GO,          IDC_RANDO,
};

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(h.Start()); }
  void cleanup() { QVERIFY(h.Finish()); }

  // Every control that takes input, and the status line, as a screen reader announces it at
  // start-up: the label's words (or the button's full name), the role, and the value in the
  // user's terms. A control of the template without a row fails.
  void everyControlNamed() {
    const struct {
      int id;
      const char* name;
      QAccessible::Role role;
      const char* value;  // the value text; for a toggle "checked" or "unchecked"
    } rows[] = {
        {IDC_X, "X", QAccessible::EditableText, "0"},
        {IDC_Y, "Y", QAccessible::EditableText, "0"},
        {IDC_ZOOM, "Zoom", QAccessible::EditableText, "3"},
        {IDC_CR, "Cr", QAccessible::EditableText, "-0.704493"},
        {IDC_CI, "Ci", QAccessible::EditableText, "-0.258180"},
        {IDC_FILENAME, "Filename", QAccessible::EditableText, ""},
        {IDC_JULIA, "Type: Julia", QAccessible::CheckBox, "unchecked"},
        {IDC_BICHROME, "Bichrome: Off", QAccessible::CheckBox, "unchecked"},
        {IDC_RESOLUTION_SLIDER, "Resolution", QAccessible::Slider, "1152x768  (2 MB)"},
        {IDC_LUMA_SLIDER, "Set Luma", QAccessible::Slider, "204"},
        {IDC_RED_SLIDER, "Red", QAccessible::Slider, "255"},
        {IDC_GREEN_SLIDER, "Green", QAccessible::Slider, "255"},
        {IDC_BLUE_SLIDER, "Blue", QAccessible::Slider, "255"},
        {IDC_GAMMA_SLIDER, "Gamma", QAccessible::Slider, "2.17"},
        {IDC_UP, "Pan up", QAccessible::Button, ""},
        {IDC_DOWN, "Pan down", QAccessible::Button, ""},
        {IDC_LEFT, "Pan left", QAccessible::Button, ""},
        {IDC_RIGHT, "Pan right", QAccessible::Button, ""},
        {IDC_IN, "Zoom in", QAccessible::Button, ""},
        {IDC_OUT, "Zoom out", QAccessible::Button, ""},
        {IDC_GO, "GO!", QAccessible::Button, ""},
        {IDC_RANDO, "Rando", QAccessible::Button, ""},
        {IDC_SHUFFLE, "ShuffleColors", QAccessible::Button, ""},
        {IDC_RESET, "ResetColors", QAccessible::Button, ""},
        {IDC_STATUS, "Status", QAccessible::StatusBar, "Ready"},
    };
    QHash<int, int> rowOf;
    for (int i = 0; i < int(std::size(rows)); ++i) rowOf[rows[i].id] = i;
    for (const kelvaro::ControlTemplate& c : kelvaro::kMainDialogTemplate.controls) {
      const bool described = c.id != -1 && c.kind != kelvaro::ControlKind::kValue;
      if (!described) continue;
      QVERIFY2(rowOf.contains(c.id), qPrintable(QString("control %1 has no row").arg(c.id)));
      const auto& row = rows[rowOf[c.id]];
      QAccessibleInterface* a = Accessible(h.dlg().GetDlgItem(c.id));
      QVERIFY(a);
      QCOMPARE(a->text(QAccessible::Name), QString(row.name));
      QCOMPARE(a->role(), row.role);
      if (row.role == QAccessible::CheckBox) {
        QCOMPARE(a->state().checked ? "checked" : "unchecked", row.value);
      } else if (row.role == QAccessible::StatusBar) {
        QCOMPARE(a->textInterface()->text(0, -1), QString(row.value));
      } else {
        QCOMPARE(a->text(QAccessible::Value), QString(row.value));
        if (row.role == QAccessible::Slider) {
          QCOMPARE(a->text(QAccessible::Description), QString(row.value));
        }
      }
      // Each label is related to what it names.
      if (c.kind != kelvaro::ControlKind::kPushButton &&
          c.kind != kelvaro::ControlKind::kDefaultButton) {
        QCOMPARE(a->relations(QAccessible::Label).size(), 1);
      }
    }
    // The sliders' numbers are the settings they make, from their least to their greatest.
    const struct {
      int id;
      double value, minimum, maximum;
    } numbers[] = {
        {IDC_LUMA_SLIDER, 204, 0, 255},
        {IDC_RESOLUTION_SLIDER, 1152, 384, 8064},
        {IDC_GAMMA_SLIDER, 31 * 0.07, 0, 100 * 0.07},
    };
    for (const auto& n : numbers) {
      QAccessibleValueInterface* v = Accessible(h.dlg().GetDlgItem(n.id))->valueInterface();
      QVERIFY(v);
      QCOMPARE(v->currentValue().toDouble(), n.value);
      QCOMPARE(v->minimumValue().toDouble(), n.minimum);
      QCOMPARE(v->maximumValue().toDouble(), n.maximum);
    }
    // Setting a value as a screen reader may moves the slider to the nearest position, and the
    // dialog takes it as from the keyboard.
    Accessible(h.Slider(IDC_GAMMA_SLIDER))->valueInterface()->setCurrentValue(1.0);
    QCOMPARE(h.Slider(IDC_GAMMA_SLIDER)->value(), 86);
    QTRY_COMPARE(h.Text(IDC_GAMMA), std::string("0.98"));
  }

  // A screen reader's Press and Toggle on a toggle do what a pointer click does: the name, the
  // setting and the Julia constant's boxes follow.
  void toggleActionsActAsClicks() {
    const struct {
      int id;
      const char* startName;
      const char* flippedName;
      unsigned char RenderJob::*setting;
      int flippedSetting;
      bool flippedConstantReadOnly;  // Cr and Ci
    } rows[] = {
        {IDC_JULIA, "Type: Julia", "Type: Mandelbrot", &RenderJob::julia, 0, true},
        {IDC_BICHROME, "Bichrome: Off", "Bichrome: On", &RenderJob::bichrome, 1, false},
    };
    const QString pointer = "pointer";
    for (const auto& row : rows) {
      QPushButton* toggle = h.Button(row.id);
      QAccessibleInterface* a = Accessible(toggle);
      for (const QString& way : {pointer, QAccessibleActionInterface::pressAction(),
                                 QAccessibleActionInterface::toggleAction()}) {
        for (const bool flipped : {true, false}) {
          if (way == pointer) {
            h.Click(row.id);
          } else {
            QVERIFY(a->actionInterface()->actionNames().contains(way));
            a->actionInterface()->doAction(way);
          }
          const QByteArray where = QString("%1 by %2").arg(row.startName, way).toUtf8();
          QVERIFY2(toggle->isChecked() == flipped, where);
          QVERIFY2(a->state().checked == flipped, where);
          QCOMPARE(a->text(QAccessible::Name), QString(flipped ? row.flippedName : row.startName));
          QCOMPARE(int(g_renderJob.*row.setting),
                   flipped ? row.flippedSetting : 1 - row.flippedSetting);
          QVERIFY2(h.Edit(IDC_CR)->isReadOnly() == (flipped && row.flippedConstantReadOnly), where);
          QVERIFY2(h.Edit(IDC_CI)->isReadOnly() == (flipped && row.flippedConstantReadOnly), where);
        }
      }
    }
  }

  // A screen reader's Decrease and Increase (the value less or plus the smallest step) reach the
  // neighbouring readings of every slider.
  void slidersStepToTheNextReading() {
    for (int id : {IDC_RESOLUTION_SLIDER, IDC_LUMA_SLIDER, IDC_RED_SLIDER, IDC_GREEN_SLIDER,
                   IDC_BLUE_SLIDER, IDC_GAMMA_SLIDER}) {
      QAccessibleInterface* a = Accessible(h.Slider(id));
      QAccessibleValueInterface* v = a->valueInterface();
      const double step = v->minimumStepSize().toDouble();
      for (const double direction : {-1.0, 1.0}) {
        const double value = v->currentValue().toDouble();
        v->setCurrentValue(value + direction * step);
        QVERIFY2(direction * (v->currentValue().toDouble() - value) > 0,
                 qPrintable(QString("slider %1 stays at %2").arg(id).arg(value)));
      }
    }
  }

  // Pointing at a control, as a screen reader's mouse review does, finds that control rather
  // than the group box around it.
  void pointFindsTheControlThere() {
    QAccessibleInterface* window = Accessible(&h.dlg());
    for (QWidget* control : h.dlg().ControlsInReadingOrder()) {
      if (qobject_cast<QGroupBox*>(control)) continue;
      const QPoint centre = control->mapToGlobal(control->rect().center());
      QAccessibleInterface* found = window->childAt(centre.x(), centre.y());
      QVERIFY2(found && found->object() == control,
               qPrintable(Accessible(control)->text(QAccessible::Name) + " -> " +
                          (found ? found->text(QAccessible::Name) : "nothing")));
    }
  }

  // The window's children in reading order: each group box, then what it frames, line by line,
  // left to right; GO!, Rando and the status line below.
  void childrenInReadingOrder() {
    QAccessibleInterface* window = Accessible(&h.dlg());
    QCOMPARE(window->role(), QAccessible::Dialog);
    QCOMPARE(window->text(QAccessible::Name), QString("Kelvaro"));
    QStringList names;
    for (int i = 0; i < window->childCount(); ++i) {
      QAccessibleInterface* child = window->child(i);
      QCOMPARE(window->indexOfChild(child), i);
      QCOMPARE(child->parent()->object(), &h.dlg());
      names << child->text(QAccessible::Name);
    }
    const QStringList expected = {
        "Fractal",
        "Type:",
        "Type: Julia",
        "Cr:",
        "Cr",
        "Ci:",
        "Ci",
        "Output",
        "Filename:",
        "Filename",
        "Resolution:",
        "Resolution",
        "1152x768  (2 MB)",
        "Position",
        "X:",
        "X",
        "Pan up",
        "Pan left",
        "Pan right",
        "Y:",
        "Y",
        "Pan down",
        "Zoom:",
        "Zoom",
        "Zoom in",
        "Zoom out",
        "Colors",
        "Bichrome:",
        "Bichrome: Off",
        "Set Luma:",
        "Set Luma",
        "ShuffleColors",
        "Red:",
        "Red",
        "ResetColors",
        "Green:",
        "Green",
        "Blue:",
        "Blue",
        "Gamma:",
        "Gamma",
        "2.17",
        "GO!",
        "Rando",
        "Status:",
        "Status",
    };
    QCOMPARE(names, expected);
  }

  // From start-up, Tab visits every control that takes input once and comes back to the x box,
  // Shift+Tab goes back; each control looks different with the focus than without it.
  void tabReachesEveryControlWithVisibleFocus() {
    QTRY_COMPARE(QApplication::focusWidget(), h.dlg().GetDlgItem(IDC_X));
    std::vector<QImage> focused;
    for (std::size_t i = 0; i < kTabOrder.size(); ++i) {
      QWidget* control = h.dlg().GetDlgItem(kTabOrder[i]);
      QVERIFY2(QApplication::focusWidget() == control, qPrintable(QString("step %1").arg(i)));
      focused.push_back(control->grab().toImage());
      h.Key(Qt::Key_Tab);
      QVERIFY2(control->grab().toImage() != focused.back(),
               qPrintable(QString("no visible focus on control %1").arg(kTabOrder[i])));
    }
    QCOMPARE(QApplication::focusWidget(), h.dlg().GetDlgItem(IDC_X));
    h.Key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), h.dlg().GetDlgItem(IDC_RANDO));
  }

  // Space presses the focused button or flips the focused toggle, whose name follows; the arrows
  // move the focused slider, whose value reads in the user's terms; Enter on a
  // focused push button presses it, on a toggle GO!.
  void keysWorkTheFocusedControl() {
    kelvaro::SetThreadStarter(NoThreads);  // GO! and Rando are pressed, but no job runs
    const auto tabTo = [this](int id) {
      for (std::size_t i = 0;
           i < kTabOrder.size() && QApplication::focusWidget() != h.dlg().GetDlgItem(id); ++i) {
        h.Key(Qt::Key_Tab);
      }
      return QApplication::focusWidget() == h.dlg().GetDlgItem(id);
    };

    QVERIFY(tabTo(IDC_JULIA));
    h.dlg().ClearLog();
    h.Key(Qt::Key_Space);
    QCOMPARE(h.dlg().Raised(BN_CLICKED), std::vector<int>{IDC_JULIA});
    QVERIFY(h.Button(IDC_JULIA)->isChecked());
    QCOMPARE(Accessible(h.Button(IDC_JULIA))->text(QAccessible::Name), QString("Type: Mandelbrot"));
    h.dlg().ClearLog();
    h.Key(Qt::Key_Return);
    QCOMPARE(h.dlg().Raised(BN_CLICKED), std::vector<int>{IDC_GO});

    QVERIFY(tabTo(IDC_UP));
    h.dlg().ClearLog();
    h.Key(Qt::Key_Space);
    QCOMPARE(h.dlg().Raised(BN_CLICKED), std::vector<int>{IDC_UP});
    QCOMPARE(h.Text(IDC_Y), std::string("0.375000000000"));
    h.dlg().ClearLog();
    h.Key(Qt::Key_Return);
    QCOMPARE(h.dlg().Raised(BN_CLICKED), std::vector<int>{IDC_UP});

    QVERIFY(tabTo(IDC_GAMMA_SLIDER));
    h.Key(Qt::Key_Right);
    h.Key(Qt::Key_Right);
    QCOMPARE(h.Slider(IDC_GAMMA_SLIDER)->value(), 71);
    QCOMPARE(Accessible(h.Slider(IDC_GAMMA_SLIDER))->text(QAccessible::Value), QString("2.03"));
    QTRY_COMPARE(h.Text(IDC_GAMMA), std::string("2.03"));
    QCOMPARE(g_renderJob.gamma, 29 * 0.07);
  }

 private:
  DialogHarness h;
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
