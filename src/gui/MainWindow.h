// The main window: one widget per control of the form, at the control's
// position, bound to it. Model changes mark the widget stale and are applied
// together on the next turn of the event loop (or Flush), so that a command
// changing a control thousands of times pays almost nothing per change. User
// actions call the form's handlers as the platform does.
//
// The form must outlive the window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "app/Form.h"

class QAbstractItemModel;

namespace kestrav {

class GridModel;

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(Tfrmfindmdffile& form, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Applies every pending model change to its widget.
  void Flush();
  // The widget of the control with this name, or null.
  QWidget* WidgetOf(const std::string& name) const;
  // The table model of a string grid (StringGrid1, StringGrid2), or null.
  GridModel* GridModelOf(const std::string& name) const;
  // Called with the handler's name each time the window runs a handler.
  void SetHandlerObserver(std::function<void(const std::string&)> observer) {
    handlerObserver_ = std::move(observer);
  }
  Tfrmfindmdffile& Form() { return form_; }

  // The window's font: a sans face near "MS Sans Serif" 8 pt, with a CJK
  // face for the Chinese captions.
  static QFont WindowFont();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Controls anchored to the right or bottom edge follow it (see
  // TControl::AnchoredBounds).
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Binding;

  Binding& Bind(TControl& control, QWidget* widget, std::function<void()> sync,
                std::function<void()> onNotify = {});
  void MarkDirty(Binding* b);
  void Dispatch(const char* name, const std::function<void()>& command);
  void Dispatch(const char* name, void (Tfrmfindmdffile::*handler)());
  QWidget* ContainerOf(const TControl& control);

  void BindLabel(TLabel& c);
  void BindButton(TButton& c, void (Tfrmfindmdffile::*handler)(), const char* handlerName);
  void BindGroupBox(TGroupBox& c);
  void BindCheckBox(TCheckBox& c);
  void BindRadioButton(TRadioButton& c);
  void BindEdit(TEdit& c);
  void BindMemo(TMemo& c, bool wordWrap);
  void BindComboBox(TComboBox& c, void (Tfrmfindmdffile::*handler)(), const char* handlerName);
  void BindTreeView(TTreeView& c);
  void BindStringGrid(TStringGrid& c);
  void BindListView(TListView& c);
  void BindGauge(TGauge& c);

  Tfrmfindmdffile& form_;
  std::vector<std::unique_ptr<Binding>> bindings_;
  std::vector<Binding*> dirty_;
  bool flushPending_ = false;
  QTimer flushTimer_;
  std::function<void(const std::string&)> handlerObserver_;
  QWidget* button6_ = nullptr;
  QWidget* listView4Viewport_ = nullptr;
  bool listView4DoubleClicked_ = false;
  std::vector<std::pair<std::string, GridModel*>> gridModels_;
};

// Draws the window, with every pending model change applied, into a PNG
// of the window's size (the form's 1148 x 709 unless resized). False when
// the file cannot be written.
bool SaveWindowPicture(MainWindow& window, const QString& file);

}  // namespace kestrav
