function chgtab = two_areas_chgtab
%TWO_AREAS_CHGTAB  Hourly total P load of areas 1 and 2 for days 1 and 2 of a year.
%   A change table as MATPOWER's apply_changes() takes it: each row replaces one area's
%   total real power load (CT_TAREALOAD, CT_LOAD_ALL_P, CT_REP) for the hour of the year
%   its label names. Day 2 (labels 25-48) is given for area 1 only at its even hours, so that
%   a reader must interpolate; a bus change (CT_TBUS) is not a load profile and is left out.

define_constants;
%   label   prob    table           row column          chgtype value
chgtab = [
    1       0       CT_TAREALOAD    1   CT_LOAD_ALL_P   CT_REP  700;
    1       0       CT_TAREALOAD    2   CT_LOAD_ALL_P   CT_REP  300;
    9       0       CT_TAREALOAD    1   CT_LOAD_ALL_P   CT_REP  900;
    9       0       CT_TAREALOAD    2   CT_LOAD_ALL_P   CT_REP  360;
    11      0       CT_TAREALOAD    1   CT_LOAD_ALL_P   CT_REP  990;
    11      0       CT_TAREALOAD    2   CT_LOAD_ALL_P   CT_REP  300;
    18      0       CT_TAREALOAD    1   CT_LOAD_ALL_P   CT_REP  1000;
    18      0       CT_TAREALOAD    2   -CT_LOAD_ALL_P  CT_REP  420;
    12      0       CT_TBUS         3   PD              CT_REP  50;
    25      0       CT_TAREALOAD    1   CT_LOAD_ALL_P   CT_REP  500;
    35      0       CT_TAREALOAD    1   CT_LOAD_ALL_P   CT_REP  800;
];
