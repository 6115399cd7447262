// TfrmTracks: the track list window over the main window's graph.
#include "tracksform.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include "graphm.h"
#include "mainform.h"

namespace rf::wavelark {

namespace {
// Red is taken from the lowest byte, green from the next and blue from the third. For example
// 0x0000FF gives pure red and 0xFF0000 pure blue; bits above the third byte are ignored.
QColor ToQColor(TColor c) {
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
} // namespace

TTrackListModel::TTrackListModel(TGraphM& graph, QObject* parent)
    : QAbstractTableModel(parent), graph_(graph) {}

int TTrackListModel::rowCount(const QModelIndex& parent) const {
  // Rows come from the cached rows_, which only Reset sets, so they can lag the graph until the
  // next Reset. That is why data and setData recheck the row against the live curve count.
  return parent.isValid() ? 0 : rows_;
}

int TTrackListModel::columnCount(const QModelIndex& parent) const {
  // There are three columns: the visibility tick with the row number, the colour swatch, and the
  // caption.
  return parent.isValid() ? 0 : 3;
}

QVariant TTrackListModel::data(const QModelIndex& index, int role) const {
  const int row = index.row();
  if (!index.isValid() || row >= graph_.Curves().Count())
    return {};
  const TCurve* t = graph_.Curves()[row];
  switch (index.column()) {
  case 0:
    if (role == Qt::DisplayRole)
      return QString::number(row);
    if (role == Qt::CheckStateRole)
      return t->Visible() ? Qt::Checked : Qt::Unchecked;
    break;
  case 1:
    if (role == Qt::BackgroundRole)
      return QBrush(ToQColor(t->Color()));
    break;
  case 2:
    if (role == Qt::DisplayRole || role == Qt::EditRole)
      return QString::fromStdString(t->Caption());
    break;
  }
  return {};
}

bool TTrackListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const int row = index.row();
  if (!index.isValid() || row >= graph_.Curves().Count())
    return false;
  TCurve* t = graph_.Curves()[row];
  if (index.column() == 0 && role == Qt::CheckStateRole) {
    // A tick change sets the curve's visibility and invalidates the graph so it is redrawn.
    t->SetVisible(value.toInt() == Qt::Checked);
    graph_.Invalidate();
  } else if (index.column() == 2 && role == Qt::EditRole) {
    t->SetCaption(value.toString().toStdString()); // captions are not drawn in the graph
  } else {
    // Any other column and role pair is refused, and no dataChanged is emitted.
    return false;
  }
  emit dataChanged(index, index, {role});
  return true;
}

Qt::ItemFlags TTrackListModel::flags(const QModelIndex& index) const {
  // Ticking is allowed only in column 0 and editing only in column 2, matching what setData
  // accepts.
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 0)
    f |= Qt::ItemIsUserCheckable;
  if (index.column() == 2)
    f |= Qt::ItemIsEditable;
  return f;
}

void TTrackListModel::Reset() {
  // A full reset makes every view refetch all rows, whatever changed in the curve list.
  beginResetModel();
  rows_ = graph_.Curves().Count();
  endResetModel();
}

// Qt::Tool gives a tool window parented to the main form. form_ keeps a reference, so form must
// not be null.
TfrmTracks::TfrmTracks(TMainForm* form) : QWidget(form, Qt::Tool), form_(*form) {
  setObjectName("frmTracks");
  setWindowTitle("Tracks");
  resize(265, 386);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  VST = new QTableView(this);
  VST->setObjectName("VST");
  model_ = new TTrackListModel(*form->GraphM, this);
  VST->setModel(model_);
  VST->horizontalHeader()->hide();
  VST->verticalHeader()->hide();
  VST->horizontalHeader()->setStretchLastSection(true);
  VST->setColumnWidth(0, 60);
  VST->setColumnWidth(1, 40);
  VST->setShowGrid(true);
  VST->setSelectionMode(QAbstractItemView::SingleSelection);
  VST->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::CurrentChanged |
                       QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  VST->setContextMenuPolicy(Qt::CustomContextMenu);
  v->addWidget(VST);

  PopupMenu1 = new QMenu(this);
  miDelete = PopupMenu1->addAction("Delete");
  miDelete->setObjectName("miDelete");
  Clear1 = PopupMenu1->addAction("Clear");
  Clear1->setObjectName("Clear1");
  Keeplast1 = PopupMenu1->addAction("Keep last");
  Keeplast1->setObjectName("Keeplast1");
  connect(miDelete, &QAction::triggered, this, [this] { DeleteAtMenuPos(); });
  connect(Clear1, &QAction::triggered, this, [this] { form_.Clear(); });
  connect(Keeplast1, &QAction::triggered, this, [this] { form_.KeepLast(); });
  // The position is stored and the actions are enabled or disabled before the menu pops up.
  // DeleteAtMenuPos later uses this viewport position, not the current cursor.
  connect(VST, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
    PopupAt(pos);
    PopupMenu1->popup(VST->viewport()->mapToGlobal(pos));
  });
}

void TfrmTracks::PopupAt(QPoint pos) {
  pp = pos;
  // Delete also needs a row under the click; all three actions are off while the list is not
  // editable.
  miDelete->setEnabled(editable_ && VST->indexAt(pp).isValid());
  Clear1->setEnabled(editable_);
  Keeplast1->setEnabled(editable_);
}

void TfrmTracks::DeleteAtMenuPos() {
  // Editability and the row are checked again when Delete is chosen, since they may differ from
  // when the menu opened.
  if (!editable_)
    return;
  const QModelIndex i = VST->indexAt(pp);
  if (!i.isValid() || i.row() >= form_.GraphM->Curves().Count())
    return;
  // The curve is removed from the graph directly, and the model is then reset to the new count.
  form_.GraphM->Curves().Delete(i.row());
  UpdateTracks();
}

void TfrmTracks::UpdateTracks() {
  model_->Reset();
  VST->viewport()->update();
}

void TfrmTracks::SetEditable(bool on) {
  editable_ = on;
  VST->setEnabled(on);
}

// The list is refreshed on every show, so changes made to the graph while it was hidden appear.
void TfrmTracks::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  UpdateTracks();
}

} // namespace rf::wavelark
