#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// A small sample of a map's player names, to tell which world a new map
// belongs to without reading a million names of every world: the hashes of
// the names whose hash ends in `shift` zero bits, `shift` chosen so that a
// few thousand remain. Two sketches compare at the larger shift of the two.
struct NameSketch
{
    int shift = 0;
    qint64 players = 0;
    std::vector<quint32> hashes; // sorted, unique

    // Name by name: Start, Add each, Finish.
    void Start(qint64 playerCount);
    void Add(QStringView name);
    void Finish();
    template <typename Names>
    static NameSketch Of(qint64 playerCount, const Names &names)
    {
        NameSketch s;
        s.Start(playerCount);
        for (const auto &name : names)
            s.Add(name);
        s.Finish();
        return s;
    }

    QByteArray Encode() const;
    static bool Decode(const QByteArray &bytes, NameSketch &out);

    // About how many names the two maps share.
    static qint64 Shared(const NameSketch &a, const NameSketch &b);

    static constexpr qint64 kTarget = 4096;
};
