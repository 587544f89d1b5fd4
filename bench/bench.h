#pragma once

#include <QString>

#include <functional>

// A tiny benchmark harness: each case registers itself with KX_BENCH and
// reports its figures through Report(). `kestrix-bench` runs every case in a
// child process of its own (so that the peak memory is the case's own), or
// one case when named: `kestrix-bench CASE [--players N]`.

struct BenchContext
{
    int players = 50000;   // map size for this run
    QString dataDir;       // a scratch folder for generated files
};

struct BenchCase
{
    const char *name;
    std::function<void(const BenchContext &)> run;
};

struct BenchRegistrar
{
    BenchRegistrar(const char *name, std::function<void(const BenchContext &)> run);
};

// One figure: "name  value unit".
void Report(const QString &what, double value, const char *unit);

// Milliseconds taken by `fn`, the best of `repeat` runs.
double TimeMs(const std::function<void()> &fn, int repeat = 3);

// Peak resident memory of this process so far, in MiB.
double PeakMemoryMiB();

#define KX_BENCH(id, name, fn) static const BenchRegistrar kxBench_##id(name, fn)
