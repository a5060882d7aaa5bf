// SPDX-License-Identifier: MIT
// qx timeseries: the integral of mass windows in every spectrum of a stack.
#pragma once
