#pragma once

#include "history/mapdiff.h"

class CKestrixView;

// The changes the list's filter bar lets through: text filter (tokens or a
// fragment), colour group, race and the rating bounds, read from `view` as
// the list reads them. A gone player is judged by its old record.
std::vector<PlayerChange> FilterChanges(const MapDiff &diff, const CKestrixView &view);
std::vector<AllianceChange> FilterAllianceChanges(const MapDiff &diff, const CKestrixView &view);
