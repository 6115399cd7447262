#pragma once
// TfrmTracks: the track list window. One row per track of the main window's graph: a tick for
// Visible with the row number, a colour swatch and the editable caption. It keeps no copy of
// the tracks: every row is read from the graph when it is painted.

#include <QAbstractTableModel>
#include <QPoint>
#include <QWidget>

class QAction;
class QMenu;
class QTableView;

namespace rf {
class TGraphM;
}

namespace rf::wavelark {

class TMainForm;

class TTrackListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit TTrackListModel(TGraphM& graph, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Row count = the graph's track count (rows and tracks agree after every call).
  void Reset();

private:
  TGraphM& graph_;
  int rows_ = 0;
};

class TfrmTracks : public QWidget {
  Q_OBJECT
public:
  explicit TfrmTracks(TMainForm* form);

  void UpdateTracks();
  // Disabled while a sweep writes into the tracks.
  void SetEditable(bool on);

  QTableView* VST = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* miDelete = nullptr;
  QAction* Clear1 = nullptr;
  QAction* Keeplast1 = nullptr;
  QPoint pp; // list position where the menu was last opened

  // The menu actions at list position `pos` (what the context menu does).
  void PopupAt(QPoint pos);
  void DeleteAtMenuPos();

protected:
  void showEvent(QShowEvent* e) override;

private:
  TMainForm& form_;
  TTrackListModel* model_ = nullptr;
  bool editable_ = true;
};

} // namespace rf::wavelark
