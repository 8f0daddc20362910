function mpc = dc_link
%DC_LINK  Four buses and two HVDC lines, one in service.
%   The line from bus 2 (which has a unit of its own) to bus 3 (a load bus) carries 60 MW from
%   its rectifier; its loss is 1 MW + 2 % of that, so its inverter delivers 57.8 MW, and holds
%   bus 3 at 1.01 pu within -50..50 Mvar. The line from bus 4 to bus 1 is out of service. The
%   file's PT of the first line (99) is not what the losses give, as a case saved before a
%   solution may hold: the loss function decides.

mpc.version = '2';
mpc.baseMVA = 100;

%% bus data
%	bus_i	type	Pd	Qd	Gs	Bs	area	Vm	Va	baseKV	zone	Vmax	Vmin
mpc.bus = [
	1	3	50	10	0	0	1	1.02	0	230	1	1.1	0.9;
	2	2	40	10	0	0	1	1.01	0	230	1	1.1	0.9;
	3	1	90	20	0	0	1	1	0	230	1	1.1	0.9;
	4	1	30	5	0	0	1	1	0	230	1	1.1	0.9;
];

%% generator data
%	bus	Pg	Qg	Qmax	Qmin	Vg	mBase	status	Pmax	Pmin
mpc.gen = [
	1	60	0	200	-200	1.02	100	1	400	0;
	2	100	0	200	-200	1.01	100	1	300	20;
];

%% branch data
%	fbus	tbus	r	x	b	rateA	rateB	rateC	ratio	angle	status	angmin	angmax
mpc.branch = [
	1	2	0.01	0.05	0.02	400	0	0	0	0	1	-360	360;
	1	3	0.01	0.05	0.02	400	0	0	0	0	1	-360	360;
	2	3	0.01	0.05	0.02	400	0	0	0	0	1	-360	360;
	3	4	0.01	0.05	0.02	400	0	0	0	0	1	-360	360;
];

%% generator cost data
mpc.gencost = [
	2	0	0	3	0.01	20	100;
	2	0	0	3	0.02	25	80;
];

%% DC line data
%	F_BUS	T_BUS	BR_STATUS	PF	PT	QF	QT	VF	VT	PMIN	PMAX	QMINF	QMAXF	QMINT	QMAXT	LOSS0	LOSS1
mpc.dcline = [
	2	3	1	60	99	5	0	1.01	1.01	0	100	-Inf	Inf	-50	50	1	0.02;
	4	1	0	40	39	0	0	1	1	0	100	-10	10	-10	10	0	0;
];
