#pragma once
// Sample graphs shaped like the programs' own: a Wavelark level sweep and an Ohmfinch
// impedance sweep. Used by the picture tests and the documentation pictures.

#include "graphm.h"
#include "graphstyle.h"
#include "text/numtext.h"

#include <QString>
#include <cmath>
#include <random>

namespace rf::sample {

// Wavelark's track palette, red + 256 * green + 65536 * blue.
inline TColor Palette(int i) {
  static const TColor kColors[] = {0x0000FF, 0xFF0000, 0x008000, 0x000000, 0x808000, 0x800080,
                                   0x000080, 0x008080, 0x800000, 0x00FF00, 0xFF00FF, 0xFFFF00};
  return kColors[i % 12];
}

// Response in dB of a band-pass filter around f0 with the given bandwidth.
inline double BandPassDb(double f, double f0, double bw, int order) {
  const double x = 2 * (f - f0) / bw;
  return -10 * std::log10(1 + std::pow(x * x, order)) - 1.0;
}

// Wavelark's main-window set-up: 918 x 457, 1 - 30 MHz, -40 .. 5 dB, X zoom only.
inline void SetUpSweeper(TGraphM& g) {
  g.resize(918, 457);
  g.SetMinXValue(1000000);
  g.SetMaxXValue(30000000);
  g.SetMinYValue(-40);
  g.SetMaxYValue(5);
  g.SetMaxYRValue(100);
  g.SetShowTextScale(false);
  g.SetScaleMode(smX);
  g.SetShowHint(false);
}

inline void FillSweeper(TGraphM& g) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 0.35);
  const int n = 1000;
  const double f1 = 1000000, f2 = 30000000;
  for (int t = 0; t < 3; ++t) {
    TCurve* c = g.Curves().Add();
    c->SetThickLine(3);
    c->SetColor(Palette(t));
    c->SetCaption("Track " + std::to_string(t));
    const double f0 = 14000000 + t * 1500000.0;
    for (int i = 0; i <= n; ++i) {
      const double f = f1 + (f2 - f1) * i / n;
      const double db = std::max(BandPassDb(f, f0, 3000000 + t * 800000.0, 2 + t), -38.0);
      c->AddPoint(f, db + noise(rng) * (db < -30 ? 2 : 0.3));
    }
  }
  g.AddMarker(14700000, -4.0);
  g.AddMarker(19300000, -4.0);
  g.Hilite1 = {{14700000, 19300000}};
  g.Hilite1Color = 0xE0FFE0;
  g.OnMarkerGetText = [](TGraphM* s, int i, QString& text) {
    const TGraphPoint m = s->Markers[static_cast<size_t>(i)];
    text = QString::fromStdString(text::FormatFloat("#,##0", m.X) + "Hz, " +
                                  text::FormatFloat("#0.0", m.Y) + "dB");
  };
}

// Ohmfinch's set-up: 928 x 603, SWR on the left axis, R and X on the right one.
inline void SetUpImpedance(TGraphM& g) {
  g.resize(928, 603);
  g.SetMinXValue(1000000);
  g.SetMaxXValue(30000000);
  g.SetMinYValue(1);
  g.SetMaxYValue(2);
  g.SetMinYRValue(0);
  g.SetMaxYRValue(50);
  g.SetShowTextScale(false);
  g.SetScaleMode(smX);
  g.SetMarkersEnable(false);
  g.SetShowHint(false);
}

// A dipole cut for 14.45 MHz, fed with 50 ohms: R, X and the SWR they give.
inline void FillImpedance(TGraphM& g, double fromHz = 7000000, double toHz = 21000000) {
  const TColor colors[3] = {0x0000FF, 0xFF0000, 0x00FF00};
  const char* names[3] = {"SWR", "R", "X"};
  TCurve* c[3];
  for (int i = 0; i < 3; ++i) {
    c[i] = g.Curves().Add();
    c[i]->SetThickLine(3);
    c[i]->SetColor(colors[i]);
    c[i]->SetCaption(names[i]);
    c[i]->SetAxis(i == 0 ? axLeft : axRight);
  }
  const int n = 600;
  g.SetMinXValue(fromHz);
  g.SetMaxXValue(toHz);
  bool inside = false;
  double start = 0;
  for (int i = 0; i <= n; ++i) {
    const double f = fromHz + (toHz - fromHz) * i / n;
    const double u = f / 14450000;
    const double r = 45 + 30 * (u - 1) * (u - 1) + 8 * std::sin(u * 9);
    const double x = 1200 * (u - 1 / u);
    const double gr = std::hypot(r - 50, x) / std::hypot(r + 50, x);
    const double swr = std::min((1 + gr) / (1 - gr), 10.0);
    c[0]->AddPoint(f, swr);
    c[1]->AddPoint(f, r);
    c[2]->AddPoint(f, x);
    if (!inside && swr <= 2) {
      inside = true;
      start = f;
    } else if (inside && (swr > 2 || i == n)) {
      g.Hilite2.push_back({start, f});
      inside = false;
    }
  }
  g.Hilite1 = {{3500000, 3800000},   {7000000, 7200000},   {10100000, 10150000},
               {14000000, 14350000}, {18068000, 18168000}, {21000000, 21450000},
               {24890000, 24990000}, {28000000, 29700000}};
  g.Hilite1Color = 0xFFF1D7;
  g.Hilite2Color = 0xDFFDFF;
  g.AddMarker(14450000, 1.1);
  g.OnMarkerGetText = [](TGraphM* s, int i, QString& text) {
    const TGraphPoint m = s->Markers[static_cast<size_t>(i)];
    text = QString::fromStdString(text::FormatFloat("#,##0", std::nearbyint(m.X / 1000)) + "kHz, " +
                                  text::FormatFloat("#0.0", m.Y));
  };
}

} // namespace rf::sample
