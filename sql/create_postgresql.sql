-- Local database of the service-data synchronizer, PostgreSQL form.
-- Run once on an empty database (or schema). Every name is lower case and
-- unquoted so that the programs' statements read the same on every engine.
-- Dates are timestamp(0) without time zone (local or UTC as each column
-- says); yes/no values are smallint (1 yes, 0 no), PostgreSQL having no
-- 8-bit integer.

-- ---------------------------------------------------------------------------
-- The system's own tables
-- ---------------------------------------------------------------------------

-- Tree of the console: a root has no parent (NULL).
CREATE TABLE tstreenodes (
    nodekey     VARCHAR(30)  NOT NULL PRIMARY KEY,
    nodename    VARCHAR(60)  NOT NULL,
    parentnode  VARCHAR(30)  NULL
);

-- One row per synchronized table. Ids 98, 99 and 128 stay free: copy jobs use
-- them for one calendar, one employee's calendar and all Qel tables.
CREATE TABLE tstables (
    tableid     INTEGER      NOT NULL PRIMARY KEY,
    tablename   VARCHAR(50)  NOT NULL UNIQUE,
    appname     VARCHAR(10)  NOT NULL,
    nodekey     VARCHAR(30)  NOT NULL,
    reqd        SMALLINT     NOT NULL DEFAULT 0,
    csch        VARCHAR(6)   NULL,
    lutm        TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    in_use      SMALLINT     NOT NULL DEFAULT 0,
    filterflag  INTEGER      NOT NULL DEFAULT 127
);

-- Company of the data and the Qel export folders; the console's first login
-- writes the one row.
CREATE TABLE tsparameters (
    comp                 INTEGER       NOT NULL,
    ldbp                 SMALLINT      NOT NULL DEFAULT 1,
    webdirectory         VARCHAR(255)  NULL,
    masterdatadirectory  VARCHAR(255)  NULL,
    logdirectory         VARCHAR(255)  NULL
);

-- Start and finish (UTC) of the last full copy of each order table.
CREATE TABLE tsfullsyncs (
    tablename   VARCHAR(50)  NOT NULL PRIMARY KEY,
    starttime   TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    finishtime  TIMESTAMP(0) WITHOUT TIME ZONE NULL
);

-- The Qel export of each company: the TIME of its last file and the mark
-- of the last copy that committed an export, written in that copy's own
-- transaction (a temporary file left behind carries the mark when its copy
-- committed).
CREATE TABLE tsqelexports (
    comp   INTEGER      NOT NULL PRIMARY KEY,
    stamp  VARCHAR(14)  NOT NULL,
    mark   VARCHAR(32)  NOT NULL
);

-- What the copies of a Qel table select by the company's own ERP record (the
-- currency rates: the exchange-rate type for sales) when they last replaced
-- the company's rows; a changed-only copy that finds another one replaces
-- them again.
CREATE TABLE tsqelselections (
    tablename  VARCHAR(50)   NOT NULL,
    comp       INTEGER       NOT NULL,
    selection  VARCHAR(255)  NOT NULL,
    PRIMARY KEY (tablename, comp)
);

-- Synchronization schedules; only the time of day of sttm and entm counts.
CREATE TABLE tssyncschedule (
    csch  VARCHAR(6)   NOT NULL PRIMARY KEY,
    dsca  VARCHAR(45)  NULL,
    sttm  TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    smet  SMALLINT     NOT NULL DEFAULT 0,
    rint  INTEGER      NOT NULL DEFAULT 0,
    rinu  SMALLINT     NOT NULL DEFAULT 1,
    rmet  SMALLINT     NOT NULL DEFAULT 0,
    entm  TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    emet  SMALLINT     NOT NULL DEFAULT 0,
    rtyp  SMALLINT     NOT NULL DEFAULT 1
);

-- Last change (UTC) of each order, activity and execution assignment since
-- the table's last full copy: action I, U or D.
CREATE TABLE tssoc200_audit (
    orno    VARCHAR(9)  NOT NULL,
    time    TIMESTAMP(0) WITHOUT TIME ZONE NOT NULL,
    action  VARCHAR(1)  NOT NULL,
    PRIMARY KEY (orno)
);

CREATE TABLE tssoc210_audit (
    orno    VARCHAR(9)  NOT NULL,
    acln    INTEGER     NOT NULL,
    time    TIMESTAMP(0) WITHOUT TIME ZONE NOT NULL,
    action  VARCHAR(1)  NOT NULL,
    PRIMARY KEY (orno, acln)
);

CREATE TABLE tssoc206_audit (
    orno    VARCHAR(9)  NOT NULL,
    asln    INTEGER     NOT NULL,
    acln    INTEGER     NULL,
    time    TIMESTAMP(0) WITHOUT TIME ZONE NOT NULL,
    action  VARCHAR(1)  NOT NULL,
    PRIMARY KEY (orno, asln)
);

-- ---------------------------------------------------------------------------
-- Mirror tables of the service suite, columns in the order the copies fill
-- them; upd_flag is 1 only on rows a running full copy has not seen again.
-- ---------------------------------------------------------------------------

-- Service types
CREATE TABLE tsmdm030 (
    cstp      VARCHAR(3)    NOT NULL,
    dsca      VARCHAR(100)  NULL,
    prod      VARCHAR(20)   NULL,
    ract      VARCHAR(6)    NULL,
    dahe      SMALLINT      NULL,
    upd_flag  SMALLINT      NOT NULL DEFAULT 0,
    PRIMARY KEY (cstp)
);

-- Service centers
CREATE TABLE tsmdm100 (
    cwoc      VARCHAR(6)    NOT NULL,
    dsca      VARCHAR(100)  NULL,
    ccal      VARCHAR(9)    NULL,
    wctp      SMALLINT      NULL,
    cmwc      VARCHAR(6)    NULL,
    cwar      VARCHAR(6)    NULL,
    clrt      VARCHAR(6)    NULL,
    srtp      SMALLINT      NULL,
    srep      VARCHAR(9)    NULL,
    upd_flag  SMALLINT      NOT NULL DEFAULT 0,
    PRIMARY KEY (cwoc)
);

-- Service areas
CREATE TABLE tsmdm105 (
    csar      VARCHAR(3)     NOT NULL,
    dsca      VARCHAR(100)   NULL,
    artp      SMALLINT       NULL,
    cmsa      VARCHAR(3)     NULL,
    cwoc      VARCHAR(6)     NULL,
    cwar      VARCHAR(6)     NULL,
    trti      NUMERIC(15,4)  NULL,
    dist      NUMERIC(15,4)  NULL,
    ccha      NUMERIC(15,2)  NULL,
    ccur      VARCHAR(3)     NULL,
    clrt      VARCHAR(6)     NULL,
    upd_flag  SMALLINT       NOT NULL DEFAULT 0,
    PRIMARY KEY (csar)
);

-- Skills
CREATE TABLE tsmdm130 (
    skll      VARCHAR(4)    NOT NULL,
    dsca      VARCHAR(100)  NULL,
    clrt      VARCHAR(6)    NULL,
    upd_flag  SMALLINT      NOT NULL DEFAULT 0,
    PRIMARY KEY (skll)
);

-- Skills by employee
CREATE TABLE tsmdm135 (
    emno      VARCHAR(6)     NOT NULL,
    skll      VARCHAR(4)     NOT NULL,
    cogr      VARCHAR(6)     NOT NULL,
    afct      NUMERIC(15,4)  NULL,
    upd_flag  SMALLINT       NOT NULL DEFAULT 0,
    PRIMARY KEY (emno, skll, cogr)
);

-- Service employees
CREATE TABLE tsmdm140 (
    emno      VARCHAR(6)     NOT NULL,
    dsca      VARCHAR(100)   NULL,
    cwoc      VARCHAR(6)     NULL,
    ccal      VARCHAR(9)     NULL,
    frmn      VARCHAR(6)     NULL,
    csar      VARCHAR(3)     NULL,
    ccar      VARCHAR(10)    NULL,
    ouser     VARCHAR(30)    NULL,
    mpod      NUMERIC(15,4)  NULL,
    upd_flag  SMALLINT       NOT NULL DEFAULT 0,
    PRIMARY KEY (emno)
);

-- Response times (periods rounded to two decimals)
CREATE TABLE tsclm020 (
    crtc      VARCHAR(3)     NOT NULL,
    dsca      VARCHAR(100)   NULL,
    ccal      VARCHAR(9)     NULL,
    rctt      NUMERIC(15,2)  NULL,
    enst      NUMERIC(15,2)  NULL,
    sltn      NUMERIC(15,2)  NULL,
    upd_flag  SMALLINT       NOT NULL DEFAULT 0,
    PRIMARY KEY (crtc)
);

-- Priority time scales, keyed by minutes rounded to two decimals
CREATE TABLE tsclm024 (
    sltt      NUMERIC(15,2)  NOT NULL,
    dsca      VARCHAR(100)   NULL,
    upd_flag  SMALLINT       NOT NULL DEFAULT 0,
    PRIMARY KEY (sltt)
);

-- Addresses
CREATE TABLE tccom130 (
    cadr      VARCHAR(9)    NOT NULL,
    nama      VARCHAR(100)  NULL,
    namc      VARCHAR(100)  NULL,
    hono      VARCHAR(20)   NULL,
    name      VARCHAR(100)  NULL,
    pstc      VARCHAR(20)   NULL,
    upd_flag  SMALLINT      NOT NULL DEFAULT 0,
    PRIMARY KEY (cadr)
);

-- Availability types
CREATE TABLE tcccp001 (
    ract      VARCHAR(6)     NOT NULL,
    dsca      VARCHAR(100)   NULL,
    ptmu      SMALLINT       NULL,
    hrsd      NUMERIC(15,4)  NULL,
    avlb      SMALLINT       NULL,
    upd_flag  SMALLINT       NOT NULL DEFAULT 0,
    PRIMARY KEY (ract)
);

-- Calendars: one row per availability period; sttm and entm are hhmm, ustm
-- and uftm the period in UTC. Its copies never mark upd_flag.
CREATE TABLE tcccp030 (
    ccal      VARCHAR(9)     NOT NULL,
    ract      VARCHAR(6)     NOT NULL,
    stdt      TIMESTAMP(0) WITHOUT TIME ZONE NOT NULL,
    sttm      SMALLINT       NOT NULL,
    endt      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    entm      SMALLINT       NULL,
    cutm      NUMERIC(15,4)  NULL,
    ccap      NUMERIC(15,4)  NULL,
    ustm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    uftm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    ahrs      VARCHAR(40)    NULL,
    upd_flag  SMALLINT       NOT NULL DEFAULT 0,
    PRIMARY KEY (ccal, ract, stdt, sttm)
);

-- Configurations
CREATE TABLE tscfg220 (
    ccfg      VARCHAR(8)     NOT NULL,
    dsca      VARCHAR(100)   NULL,
    ofbp      VARCHAR(9)     NULL,
    cwoc      VARCHAR(6)     NULL,
    csar      VARCHAR(3)     NULL,
    tecr      VARCHAR(6)     NULL,
    teca      VARCHAR(6)     NULL,
    tecb      VARCHAR(6)     NULL,
    cusc      VARCHAR(6)     NULL,
    czon      VARCHAR(3)     NULL,
    dist      NUMERIC(15,4)  NULL,
    trti      NUMERIC(15,4)  NULL,
    ccal      VARCHAR(9)     NULL,
    cadr      VARCHAR(9)     NULL,
    upd_flag  SMALLINT       NOT NULL DEFAULT 0,
    PRIMARY KEY (ccfg)
);

-- Service objects of the configurations
CREATE TABLE tscfg200 (
    ccfg      VARCHAR(8)    NOT NULL,
    crob      VARCHAR(50)   NOT NULL,
    oseq      INTEGER       NOT NULL,
    dsca      VARCHAR(100)  NULL,
    cogr      VARCHAR(6)    NULL,
    emno      VARCHAR(6)    NULL,
    cusc      VARCHAR(6)    NULL,
    manu      VARCHAR(30)   NULL,
    ccal      VARCHAR(9)    NULL,
    cdel      VARCHAR(9)    NULL,
    upd_flag  SMALLINT      NOT NULL DEFAULT 0,
    PRIMARY KEY (ccfg, crob, oseq)
);

-- Service orders; ract holds the dispatch time
CREATE TABLE tssoc200 (
    orno      VARCHAR(9)     NOT NULL,
    ccfg      VARCHAR(8)     NULL,
    ofbp      VARCHAR(9)     NULL,
    stna      VARCHAR(100)   NULL,
    lcad      VARCHAR(9)     NULL,
    cprj      VARCHAR(9)     NULL,
    ordt      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    osta      SMALLINT       NULL,
    cwoc      VARCHAR(6)     NULL,
    csar      VARCHAR(3)     NULL,
    emno      VARCHAR(6)     NULL,
    blyn      SMALLINT       NULL,
    ityn      SMALLINT       NULL,
    crit      VARCHAR(6)     NULL,
    ordu      NUMERIC(15,4)  NULL,
    tvdu      NUMERIC(15,4)  NULL,
    pstm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    pftm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    estm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    lftm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    otim      SMALLINT       NULL,
    appo      SMALLINT       NULL,
    rsrp      SMALLINT       NULL,
    tstm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    astm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    aftm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    csco      VARCHAR(9)     NULL,
    csqu      VARCHAR(9)     NULL,
    stbp      VARCHAR(9)     NULL,
    emer      SMALLINT       NULL,
    minu      INTEGER        NULL,
    ract      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    upd_flag  SMALLINT       NOT NULL DEFAULT 0,
    PRIMARY KEY (orno)
);

-- Activities of the service orders
CREATE TABLE tssoc210 (
    orno      VARCHAR(9)     NOT NULL,
    acln      INTEGER        NOT NULL,
    crac      VARCHAR(8)     NULL,
    dsca      VARCHAR(100)   NULL,
    cstp      VARCHAR(3)     NULL,
    cagr      VARCHAR(6)     NULL,
    ccfg      VARCHAR(8)     NULL,
    crob      VARCHAR(50)    NULL,
    oseq      INTEGER        NULL,
    ccll      VARCHAR(9)     NULL,
    crtc      VARCHAR(3)     NULL,
    prpr      INTEGER        NULL,
    cupr      INTEGER        NULL,
    obpr      INTEGER        NULL,
    cprl      VARCHAR(10)    NULL,
    cstn      VARCHAR(10)    NULL,
    asta      SMALLINT       NULL,
    skla      VARCHAR(4)     NULL,
    sklb      VARCHAR(4)     NULL,
    sklc      VARCHAR(4)     NULL,
    acdu      NUMERIC(15,4)  NULL,
    appo      SMALLINT       NULL,
    pstm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    pftm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    estm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    lftm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    astm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    aftm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    upd_flag  SMALLINT       NOT NULL DEFAULT 0,
    PRIMARY KEY (orno, acln)
);

-- Engineers of the service order lines
CREATE TABLE tssoc205 (
    orno      VARCHAR(9)  NOT NULL,
    line      INTEGER     NOT NULL,
    emno      VARCHAR(6)  NULL,
    acln      INTEGER     NULL,
    upd_flag  SMALLINT    NOT NULL DEFAULT 0,
    PRIMARY KEY (orno, line)
);

-- Execution assignments of orders to engineers
CREATE TABLE tssoc206 (
    orno      VARCHAR(9)  NOT NULL,
    asln      INTEGER     NOT NULL,
    acln      INTEGER     NULL,
    emno      VARCHAR(6)  NULL,
    dltm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    actm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    rjtm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    pstm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    pftm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    astm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    aftm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    jctm      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    ltct      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    upd_flag  SMALLINT    NOT NULL DEFAULT 0,
    PRIMARY KEY (orno, asln)
);

-- Planned activities of the configurations
CREATE TABLE tsspc200 (
    ccfg      VARCHAR(8)     NOT NULL,
    crac      VARCHAR(8)     NOT NULL,
    aseq      INTEGER        NOT NULL,
    dsca      VARCHAR(100)   NULL,
    cagr      VARCHAR(6)     NULL,
    cstp      VARCHAR(3)     NULL,
    cwoc      VARCHAR(6)     NULL,
    crob      VARCHAR(50)    NULL,
    oseq      INTEGER        NULL,
    esct      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    psct      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    pfct      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    lfct      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    adur      NUMERIC(15,4)  NULL,
    trtm      NUMERIC(15,4)  NULL,
    skla      VARCHAR(4)     NULL,
    sklb      VARCHAR(4)     NULL,
    sklc      VARCHAR(4)     NULL,
    appo      SMALLINT       NULL,
    stat      SMALLINT       NULL,
    orno      VARCHAR(9)     NULL,
    acln      INTEGER        NULL,
    upd_flag  SMALLINT       NOT NULL DEFAULT 0,
    PRIMARY KEY (ccfg, crac, aseq)
);

-- ---------------------------------------------------------------------------
-- Seed rows: the tree and the table list of the service suite. Qel tables
-- take ids from 19 on.
-- ---------------------------------------------------------------------------

INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('vux', 'Service Suite', NULL);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('vux_master', 'Master Data', 'vux');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('vux_calendars', 'Calendar Data', 'vux');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('vux_configurations', 'Configuration Data', 'vux');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('vux_orders', 'Order Data', 'vux');

INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tsmdm030', 'Service Types', 'vux_master');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tsmdm100', 'Service Centers', 'vux_master');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tsmdm105', 'Service Areas', 'vux_master');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tsmdm130', 'Skills', 'vux_master');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tsmdm135', 'Skills by Employee', 'vux_master');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tsmdm140', 'Service Employees', 'vux_master');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tsclm020', 'Response Times', 'vux_master');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tsclm024', 'Priority Time Scales', 'vux_master');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tccom130', 'Addresses', 'vux_master');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tcccp001', 'Availability Types', 'vux_calendars');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tcccp030', 'Calendars', 'vux_calendars');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tscfg220', 'Configurations', 'vux_configurations');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tscfg200', 'Service Objects', 'vux_configurations');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tsspc200', 'Planned Activities', 'vux_configurations');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tssoc200', 'Service Orders', 'vux_orders');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tssoc210', 'Service Order Activities', 'vux_orders');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tssoc205', 'Service Order Engineers', 'vux_orders');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tssoc206', 'Execution Assignments', 'vux_orders');

INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (1, 'tsmdm030', 'VUX', 'tsmdm030');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (2, 'tsmdm100', 'VUX', 'tsmdm100');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (3, 'tsmdm105', 'VUX', 'tsmdm105');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (4, 'tsmdm130', 'VUX', 'tsmdm130');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (5, 'tsmdm135', 'VUX', 'tsmdm135');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (6, 'tsmdm140', 'VUX', 'tsmdm140');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (7, 'tsclm020', 'VUX', 'tsclm020');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (8, 'tsclm024', 'VUX', 'tsclm024');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (9, 'tscfg220', 'VUX', 'tscfg220');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (10, 'tscfg200', 'VUX', 'tscfg200');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (11, 'tssoc200', 'VUX', 'tssoc200');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (12, 'tssoc210', 'VUX', 'tssoc210');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (13, 'tssoc205', 'VUX', 'tssoc205');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (14, 'tssoc206', 'VUX', 'tssoc206');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (15, 'tsspc200', 'VUX', 'tsspc200');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (16, 'tcccp001', 'VUX', 'tcccp001');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (17, 'tcccp030', 'VUX', 'tcccp030');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (18, 'tccom130', 'VUX', 'tccom130');

-- ===========================================================================
-- Qel application (appname 'QEL'). Table ids and tree groups of all Qel
-- tables: qel_table_ids.md. Every Qel table holds the ERP company number
-- COMP first and UPD_FLAG last; rows of several companies share a table and
-- one key may stand in several companies, so the keys get a plain index.
-- ===========================================================================

INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('qel', 'Qel', NULL);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('qel_master', 'Master Data', 'qel');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('qel_pricing', 'Prices, Rates and Taxes', 'qel');
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('qel_installed', 'Installed Base', 'qel');

CREATE TABLE laborrates (
    comp      SMALLINT NOT NULL,
    clrt      VARCHAR(4) NULL,
    dsca      VARCHAR(30) NULL,
    wrns      DOUBLE PRECISION NULL,
    ccur      VARCHAR(3) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX laborrates_keys ON laborrates (clrt);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('laborrates', 'Labor Rates', 'qel_pricing');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (19, 'laborrates', 'QEL', 'laborrates');

CREATE TABLE problems (
    comp      SMALLINT NOT NULL,
    cprl      VARCHAR(10) NULL,
    dsca      VARCHAR(30) NULL,
    cltp      INTEGER NULL,
    rpyn      INTEGER NULL,
    epyn      INTEGER NULL,
    esyn      INTEGER NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX problems_keys ON problems (cprl);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('problems', 'Problems', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (20, 'problems', 'QEL', 'problems');

CREATE TABLE problemsbyobjectgroup (
    comp      SMALLINT NOT NULL,
    cogr      VARCHAR(6) NULL,
    cprl      VARCHAR(10) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX problemsbyobjectgroup_keys ON problemsbyobjectgroup (cogr, cprl);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('problemsbyobjectgroup', 'Problems by Object Group', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (21, 'problemsbyobjectgroup', 'QEL', 'problemsbyobjectgroup');

CREATE TABLE solutions (
    comp      SMALLINT NOT NULL,
    cstn      VARCHAR(10) NULL,
    dsca      VARCHAR(30) NULL,
    adur      DOUBLE PRECISION NULL,
    exyn      INTEGER NULL,
    esyn      INTEGER NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX solutions_keys ON solutions (cstn);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('solutions', 'Solutions', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (22, 'solutions', 'QEL', 'solutions');

CREATE TABLE solutionsbyobjectgroup (
    comp      SMALLINT NOT NULL,
    cogr      VARCHAR(6) NULL,
    cstn      VARCHAR(10) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX solutionsbyobjectgroup_keys ON solutionsbyobjectgroup (cogr, cstn);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('solutionsbyobjectgroup', 'Solutions by Object Group', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (23, 'solutionsbyobjectgroup', 'QEL', 'solutionsbyobjectgroup');

CREATE TABLE zoneclass (
    comp      SMALLINT NOT NULL,
    czon      VARCHAR(3) NULL,
    dist      DOUBLE PRECISION NULL,
    efdt      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    ccha      DOUBLE PRECISION NULL,
    ccur      VARCHAR(3) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX zoneclass_keys ON zoneclass (czon, dist, efdt);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('zoneclass', 'Zone Classes', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (24, 'zoneclass', 'QEL', 'zoneclass');

CREATE TABLE referenceactivities (
    comp      SMALLINT NOT NULL,
    crac      VARCHAR(8) NULL,
    dsca      VARCHAR(30) NULL,
    cprl      VARCHAR(10) NULL,
    cstn      VARCHAR(10) NULL,
    pdsc      VARCHAR(30) NULL,
    sdsc      VARCHAR(30) NULL,
    cstp      VARCHAR(3) NULL,
    clrt      VARCHAR(3) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX referenceactivities_keys ON referenceactivities (crac);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('referenceactivities', 'Reference Activities', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (25, 'referenceactivities', 'QEL', 'referenceactivities');

CREATE TABLE serviceitems (
    comp      SMALLINT NOT NULL,
    item      VARCHAR(47) NULL,
    dsca      VARCHAR(30) NULL,
    cpln      VARCHAR(6) NULL,
    ctyp      VARCHAR(3) NULL,
    cpcl      VARCHAR(6) NULL,
    cmnf      VARCHAR(6) NULL,
    cpgs      VARCHAR(6) NULL,
    citg      VARCHAR(6) NULL,
    ccur      VARCHAR(3) NULL,
    cuni      VARCHAR(3) NULL,
    pris      DOUBLE PRECISION NULL,
    cups      VARCHAR(3) NULL,
    spri      DOUBLE PRECISION NULL,
    spcu      VARCHAR(3) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX serviceitems_keys ON serviceitems (item);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('serviceitems', 'Service Items', 'qel_installed');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (26, 'serviceitems', 'QEL', 'serviceitems');

CREATE TABLE paymentmodes (
    comp      SMALLINT NOT NULL,
    mpay      VARCHAR(6) NULL,
    dsca      VARCHAR(30) NULL,
    pmty      INTEGER NULL,
    alyn      INTEGER NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX paymentmodes_keys ON paymentmodes (mpay);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('paymentmodes', 'Payment Modes', 'qel_pricing');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (27, 'paymentmodes', 'QEL', 'paymentmodes');

-- Qel tables 28 to 47: service areas, currencies and rates, discounts,
-- employees, labor types, reference-activity requirements, matrices, price
-- books, object groups and taxes. Dates that the ERP hands out as texts
-- (the tax rates') stay texts; "user" is a reserved word and stays quoted.

CREATE TABLE serviceareas (
    comp      SMALLINT NOT NULL,
    csar      VARCHAR(3) NULL,
    dsca      VARCHAR(30) NULL,
    cmsa      VARCHAR(3) NULL,
    cwoc      VARCHAR(6) NULL,
    cwar      VARCHAR(6) NULL,
    trti      DOUBLE PRECISION NULL,
    dist      DOUBLE PRECISION NULL,
    ccha      DOUBLE PRECISION NULL,
    ccur      VARCHAR(3) NULL,
    clrt      VARCHAR(3) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX serviceareas_keys ON serviceareas (csar);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('serviceareas', 'Service Areas', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (28, 'serviceareas', 'QEL', 'serviceareas');

CREATE TABLE creditrating (
    comp      SMALLINT NOT NULL,
    crat      VARCHAR(3) NULL,
    dsca      VARCHAR(30) NULL,
    revp      SMALLINT NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX creditrating_keys ON creditrating (crat);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('creditrating', 'Credit Ratings', 'qel_pricing');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (29, 'creditrating', 'QEL', 'creditrating');

CREATE TABLE currencies (
    comp      SMALLINT NOT NULL,
    ccur      VARCHAR(3) NULL,
    dsca      VARCHAR(30) NULL,
    dscb      VARCHAR(8) NULL,
    crnd      DOUBLE PRECISION NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX currencies_keys ON currencies (ccur);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('currencies', 'Currencies', 'qel_pricing');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (30, 'currencies', 'QEL', 'currencies');

CREATE TABLE conversionfactors (
    comp      SMALLINT NOT NULL,
    item      VARCHAR(47) NULL,
    citg      VARCHAR(6) NULL,
    basu      VARCHAR(3) NULL,
    unit      VARCHAR(3) NULL,
    conv      DOUBLE PRECISION NULL,
    rpow      SMALLINT NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX conversionfactors_keys ON conversionfactors (item, citg, basu, unit);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('conversionfactors', 'Conversion Factors', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (31, 'conversionfactors', 'QEL', 'conversionfactors');

CREATE TABLE currencyrates (
    comp      SMALLINT NOT NULL,
    bcur      VARCHAR(3) NULL,
    ccur      VARCHAR(3) NULL,
    stdt      TIMESTAMP NULL,
    rate      DOUBLE PRECISION NULL,
    ratf      SMALLINT NULL,
    excb      INTEGER NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX currencyrates_keys ON currencyrates (bcur, ccur, stdt);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('currencyrates', 'Currency Rates', 'qel_pricing');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (32, 'currencyrates', 'QEL', 'currencyrates');

CREATE TABLE discountschedulecodes (
    comp      SMALLINT NOT NULL,
    dssc      VARCHAR(6) NULL,
    dsca      VARCHAR(30) NULL,
    scty      INTEGER NULL,
    qtun      VARCHAR(3) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX discountschedulecodes_keys ON discountschedulecodes (dssc);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('discountschedulecodes', 'Discount Schedule Codes', 'qel_pricing');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (33, 'discountschedulecodes', 'QEL', 'discountschedulecodes');

CREATE TABLE discountschedules (
    comp      SMALLINT NOT NULL,
    dssc      VARCHAR(6) NULL,
    curn      VARCHAR(3) NULL,
    bval      DOUBLE PRECISION NULL,
    dscp      DOUBLE PRECISION NULL,
    damt      DOUBLE PRECISION NULL,
    stds      INTEGER NULL,
    dsmt      INTEGER NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX discountschedules_keys ON discountschedules (dssc, curn, bval);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('discountschedules', 'Discount Schedules', 'qel_pricing');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (34, 'discountschedules', 'QEL', 'discountschedules');

CREATE TABLE distancezones (
    comp      SMALLINT NOT NULL,
    czon      VARCHAR(3) NULL,
    dsca      VARCHAR(30) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX distancezones_keys ON distancezones (czon);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('distancezones', 'Distance Zones', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (35, 'distancezones', 'QEL', 'distancezones');

CREATE TABLE employees (
    comp      SMALLINT NOT NULL,
    emno      VARCHAR(6) NULL,
    nama      VARCHAR(35) NULL,
    telw      VARCHAR(15) NULL,
    tlw1      VARCHAR(15) NULL,
    tefw      VARCHAR(15) NULL,
    info      VARCHAR(40) NULL,
    cwoc      VARCHAR(6) NULL,
    rats      DOUBLE PRECISION NULL,
    ccar      VARCHAR(10) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX employees_keys ON employees (emno);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('employees', 'Employees', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (36, 'employees', 'QEL', 'employees');

CREATE TABLE serviceemployees (
    comp      SMALLINT NOT NULL,
    emno      VARCHAR(6) NULL,
    frmn      VARCHAR(6) NULL,
    csar      VARCHAR(3) NULL,
    ccar      VARCHAR(10) NULL,
    "user"    VARCHAR(16) NULL,
    cwoc      VARCHAR(6) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX serviceemployees_keys ON serviceemployees (emno);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('serviceemployees', 'Service Employees', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (37, 'serviceemployees', 'QEL', 'serviceemployees');

CREATE TABLE hourlylabortype (
    comp      SMALLINT NOT NULL,
    chlt      VARCHAR(3) NULL,
    dsca      VARCHAR(30) NULL,
    thou      INTEGER NULL,
    perc      DOUBLE PRECISION NULL,
    prcs      DOUBLE PRECISION NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX hourlylabortype_keys ON hourlylabortype (chlt);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('hourlylabortype', 'Hourly Labor Types', 'qel_pricing');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (38, 'hourlylabortype', 'QEL', 'hourlylabortype');

CREATE TABLE referenceactivitylabor (
    comp      SMALLINT NOT NULL,
    crac      VARCHAR(8) NULL,
    lino      SMALLINT NULL,
    ctsk      VARCHAR(8) NULL,
    qltm      DOUBLE PRECISION NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX referenceactivitylabor_keys ON referenceactivitylabor (crac, lino);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('referenceactivitylabor', 'Labor by Reference Activity', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (39, 'referenceactivitylabor', 'QEL', 'referenceactivitylabor');

CREATE TABLE referenceactivitymaterial (
    comp      SMALLINT NOT NULL,
    crac      VARCHAR(8) NULL,
    lino      SMALLINT NULL,
    item      VARCHAR(47) NULL,
    dltp      INTEGER NULL,
    qmat      DOUBLE PRECISION NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX referenceactivitymaterial_keys ON referenceactivitymaterial (crac, lino);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('referenceactivitymaterial', 'Material by Reference Activity', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (40, 'referenceactivitymaterial', 'QEL', 'referenceactivitymaterial');

CREATE TABLE matrixdefinitions (
    comp      SMALLINT NOT NULL,
    maty      SMALLINT NULL,
    made      VARCHAR(6) NULL,
    dsca      VARCHAR(30) NULL,
    slms1     SMALLINT NULL,
    slms2     SMALLINT NULL,
    slms3     SMALLINT NULL,
    slms4     SMALLINT NULL,
    slms5     SMALLINT NULL,
    slms6     SMALLINT NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX matrixdefinitions_keys ON matrixdefinitions (maty, made);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('matrixdefinitions', 'Matrix Definitions', 'qel_pricing');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (41, 'matrixdefinitions', 'QEL', 'matrixdefinitions');

CREATE TABLE matrixsequences (
    comp      SMALLINT NOT NULL,
    maty      SMALLINT NULL,
    malv      SMALLINT NULL,
    mase      INTEGER NULL,
    efdt      TIMESTAMP NULL,
    exdt      TIMESTAMP NULL,
    made      VARCHAR(6) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX matrixsequences_keys ON matrixsequences (maty, malv, mase, efdt);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('matrixsequences', 'Matrix Sequences', 'qel_pricing');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (42, 'matrixsequences', 'QEL', 'matrixsequences');

CREATE TABLE pricebooks (
    comp      SMALLINT NOT NULL,
    prbk      VARCHAR(6) NULL,
    item      VARCHAR(47) NULL,
    curn      VARCHAR(3) NULL,
    miqt      DOUBLE PRECISION NULL,
    efdt      TIMESTAMP NULL,
    qtun      VARCHAR(3) NULL,
    exdt      TIMESTAMP NULL,
    bapr      DOUBLE PRECISION NULL,
    prun      VARCHAR(3) NULL,
    dssc      VARCHAR(6) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX pricebooks_keys ON pricebooks (prbk, item, curn, miqt, efdt);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('pricebooks', 'Price Books', 'qel_pricing');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (43, 'pricebooks', 'QEL', 'pricebooks');

CREATE TABLE objectgroup (
    comp      SMALLINT NOT NULL,
    cogr      VARCHAR(6) NULL,
    dsca      VARCHAR(30) NULL,
    clrt      VARCHAR(3) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX objectgroup_keys ON objectgroup (cogr);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('objectgroup', 'Object Groups', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (44, 'objectgroup', 'QEL', 'objectgroup');

CREATE TABLE pricediscountmatrices (
    comp      SMALLINT NOT NULL,
    maty      SMALLINT NULL,
    malv      SMALLINT NULL,
    made      VARCHAR(6) NULL,
    prse      INTEGER NULL,
    gnky      VARCHAR(40) NULL,
    efdt      TIMESTAMP NULL,
    exdt      TIMESTAMP NULL,
    prbk      VARCHAR(6) NULL,
    prfc      DOUBLE PRECISION NULL,
    dsty      INTEGER NULL,
    dspr      DOUBLE PRECISION NULL,
    dsam      DOUBLE PRECISION NULL,
    dssc      VARCHAR(6) NULL,
    dsmt      INTEGER NULL,
    stds      INTEGER NULL,
    item      VARCHAR(47) NULL,
    prty      VARCHAR(3) NULL,
    prli      VARCHAR(6) NULL,
    prcl      VARCHAR(3) NULL,
    manu      VARCHAR(6) NULL,
    prgr      VARCHAR(6) NULL,
    itgr      VARCHAR(6) NULL,
    pcor      INTEGER NULL,
    itbp      VARCHAR(9) NULL,
    stbp      VARCHAR(9) NULL,
    soof      VARCHAR(6) NULL,
    soor      INTEGER NULL,
    prls      VARCHAR(3) NULL,
    pame      VARCHAR(3) NULL,
    trde      VARCHAR(3) NULL,
    bpso      VARCHAR(9) NULL,
    area      VARCHAR(3) NULL,
    stty      INTEGER NULL,
    ccur      VARCHAR(3) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX pricediscountmatrices_keys ON pricediscountmatrices (maty, malv, made, prse);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('pricediscountmatrices', 'Price and Discount Matrices', 'qel_pricing');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (45, 'pricediscountmatrices', 'QEL', 'pricediscountmatrices');

CREATE TABLE taxrates (
    comp      SMALLINT NOT NULL,
    ccfg      VARCHAR(8) NULL,
    teca      VARCHAR(6) NULL,
    pcat      VARCHAR(32) NULL,
    levl      SMALLINT NULL,
    edat      VARCHAR(19) NULL,
    pvat      DOUBLE PRECISION NULL,
    atxb      DOUBLE PRECISION NULL,
    atxe      DOUBLE PRECISION NULL,
    cdat      VARCHAR(19) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX taxrates_keys ON taxrates (ccfg, teca, pcat, levl, edat);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('taxrates', 'Tax Rates', 'qel_pricing');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (46, 'taxrates', 'QEL', 'taxrates');

CREATE TABLE productcategorytaxmatrix (
    comp      SMALLINT NOT NULL,
    prel      SMALLINT NULL,
    pcat      VARCHAR(32) NULL,
    citgf     VARCHAR(6) NULL,
    citgt     VARCHAR(6) NULL,
    itemf     VARCHAR(47) NULL,
    itemt     VARCHAR(47) NULL,
    cstpf     VARCHAR(3) NULL,
    cstpt     VARCHAR(3) NULL,
    cotp      VARCHAR(3) NULL,
    efdat     TIMESTAMP NULL,
    exdat     TIMESTAMP NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX productcategorytaxmatrix_keys ON productcategorytaxmatrix (pcat, prel, citgf, citgt, itemf, itemt, cstpf, cstpt, efdat, exdat);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('productcategorytaxmatrix', 'Product Category Tax Matrix', 'qel_pricing');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (47, 'productcategorytaxmatrix', 'QEL', 'productcategorytaxmatrix');

-- Configurations, objects and the Qel tables copied after them (ids 48 to 69).

CREATE TABLE configurations (
    comp      SMALLINT NOT NULL,
    ccfg      VARCHAR(8) NULL,
    dsca      VARCHAR(100) NULL,
    ofbp      VARCHAR(9) NULL,
    cwoc      VARCHAR(6) NULL,
    csar      VARCHAR(3) NULL,
    tecr      VARCHAR(6) NULL,
    ccnt      VARCHAR(9) NULL,
    cadr      VARCHAR(9) NULL,
    dadd      VARCHAR(9) NULL,
    teca      VARCHAR(6) NULL,
    tecb      VARCHAR(6) NULL,
    bpds      VARCHAR(100) NULL,
    dcwc      VARCHAR(100) NULL,
    csco      VARCHAR(9) NULL,
    cdsc      VARCHAR(100) NULL,
    efdt      VARCHAR(19) NULL,
    exdt      VARCHAR(19) NULL,
    ccte      VARCHAR(9) NULL,
    clrt      VARCHAR(3) NULL,
    czon      VARCHAR(3) NULL,
    dist      DOUBLE PRECISION NULL,
    trti      DOUBLE PRECISION NULL,
    ccha      DOUBLE PRECISION NULL,
    ccur      VARCHAR(3) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX configurations_keys ON configurations (ccfg);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('configurations', 'Configurations', 'qel_installed');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (48, 'configurations', 'QEL', 'configurations');

CREATE TABLE objects (
    comp      SMALLINT NOT NULL,
    ccfg      VARCHAR(8) NULL,
    crob      VARCHAR(50) NULL,
    oseq      INTEGER NULL,
    cogr      VARCHAR(6) NULL,
    dsca      VARCHAR(100) NULL,
    loci      VARCHAR(100) NULL,
    emno      VARCHAR(6) NULL,
    cdel      VARCHAR(9) NULL,
    ccnt      VARCHAR(9) NULL,
    incc      SMALLINT NULL,
    cser      VARCHAR(30) NULL,
    indt      VARCHAR(19) NULL,
    dldt      VARCHAR(19) NULL,
    cwte      VARCHAR(9) NULL,
    wdsc      VARCHAR(100) NULL,
    efdt      VARCHAR(19) NULL,
    exdt      VARCHAR(19) NULL,
    item      VARCHAR(47) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX objects_keys ON objects (ccfg, crob, oseq);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('objects', 'Objects', 'qel_installed');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (49, 'objects', 'QEL', 'objects');

CREATE TABLE soldtobusinesspartners (
    comp      SMALLINT NOT NULL,
    ofbp      VARCHAR(9) NULL,
    dsca      VARCHAR(100) NULL,
    bpst      INTEGER NULL,
    ccnt      VARCHAR(9) NULL,
    cadr      VARCHAR(9) NULL,
    ccal      VARCHAR(6) NULL,
    piro      INTEGER NULL,
    dlcr      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    crat      VARCHAR(3) NULL,
    cbtp      VARCHAR(3) NULL,
    itbp      VARCHAR(9) NULL,
    bppr      VARCHAR(9) NULL,
    cpls      VARCHAR(3) NULL,
    paym      VARCHAR(3) NULL,
    cdec      VARCHAR(3) NULL,
    creg      VARCHAR(3) NULL,
    ccur      VARCHAR(3) NULL,
    cvyn      SMALLINT NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX soldtobusinesspartners_keys ON soldtobusinesspartners (ofbp);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('soldtobusinesspartners', 'Sold-to Business Partners', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (50, 'soldtobusinesspartners', 'QEL', 'soldtobusinesspartners');

CREATE TABLE addresses (
    comp      SMALLINT NOT NULL,
    cadr      VARCHAR(9) NULL,
    nama      VARCHAR(100) NULL,
    namb      VARCHAR(100) NULL,
    namc      VARCHAR(100) NULL,
    namd      VARCHAR(100) NULL,
    hono      VARCHAR(10) NULL,
    pobn      VARCHAR(10) NULL,
    name      VARCHAR(100) NULL,
    namf      VARCHAR(100) NULL,
    pstc      VARCHAR(10) NULL,
    telp      VARCHAR(15) NULL,
    telx      VARCHAR(15) NULL,
    tefx      VARCHAR(15) NULL,
    ccty      VARCHAR(3) NULL,
    cste      VARCHAR(3) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX addresses_keys ON addresses (cadr);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('addresses', 'Addresses', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (51, 'addresses', 'QEL', 'addresses');

CREATE TABLE contacts (
    comp      SMALLINT NOT NULL,
    ccnt      VARCHAR(9) NULL,
    ctit      VARCHAR(15) NULL,
    init      VARCHAR(6) NULL,
    inse      VARCHAR(10) NULL,
    surn      VARCHAR(100) NULL,
    post      VARCHAR(10) NULL,
    chrn      VARCHAR(100) NULL,
    telp      VARCHAR(15) NULL,
    teld      VARCHAR(15) NULL,
    tefx      VARCHAR(15) NULL,
    clan      VARCHAR(3) NULL,
    mail      VARCHAR(100) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX contacts_keys ON contacts (ccnt);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('contacts', 'Contacts', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (52, 'contacts', 'QEL', 'contacts');

CREATE TABLE servicekits (
    comp      SMALLINT NOT NULL,
    cskt      VARCHAR(6) NULL,
    dsca      VARCHAR(100) NULL,
    cwar      VARCHAR(6) NULL,
    dscb      VARCHAR(100) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX servicekits_keys ON servicekits (cskt);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('servicekits', 'Service Kits', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (53, 'servicekits', 'QEL', 'servicekits');

CREATE TABLE warehouses (
    comp      SMALLINT NOT NULL,
    cwar      VARCHAR(6) NULL,
    dsca      VARCHAR(100) NULL,
    cadr      VARCHAR(9) NULL,
    dadd      VARCHAR(100) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX warehouses_keys ON warehouses (cwar);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('warehouses', 'Warehouses', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (54, 'warehouses', 'QEL', 'warehouses');

CREATE TABLE tasks (
    comp      SMALLINT NOT NULL,
    ctsk      VARCHAR(8) NULL,
    dsca      VARCHAR(100) NULL,
    clrt      VARCHAR(3) NULL,
    cpcp      VARCHAR(8) NULL,
    dlrt      VARCHAR(100) NULL,
    dcmp      VARCHAR(100) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX tasks_keys ON tasks (ctsk);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('tasks', 'Tasks', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (55, 'tasks', 'QEL', 'tasks');

CREATE TABLE servicecar (
    comp      SMALLINT NOT NULL,
    ccar      VARCHAR(6) NULL,
    dsca      VARCHAR(100) NULL,
    cwar      VARCHAR(6) NULL,
    dscb      VARCHAR(100) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX servicecar_keys ON servicecar (ccar);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('servicecar', 'Service Cars', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (56, 'servicecar', 'QEL', 'servicecar');

CREATE TABLE configurationtopobjects (
    comp      SMALLINT NOT NULL,
    ccfg      VARCHAR(8) NULL,
    cver      INTEGER NULL,
    seqn      INTEGER NULL,
    crob      VARCHAR(50) NULL,
    oseq      INTEGER NULL,
    item      VARCHAR(47) NULL,
    quan      DOUBLE PRECISION NULL,
    stdt      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    endt      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX configurationtopobjects_keys ON configurationtopobjects (ccfg, cver, seqn);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('configurationtopobjects', 'Configuration Top Objects', 'qel_installed');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (57, 'configurationtopobjects', 'QEL', 'configurationtopobjects');

CREATE TABLE objectrelations (
    comp      SMALLINT NOT NULL,
    ccfg      VARCHAR(8) NULL,
    cver      INTEGER NULL,
    crop      VARCHAR(50) NULL,
    croc      VARCHAR(50) NULL,
    cser      VARCHAR(30) NULL,
    osqp      INTEGER NULL,
    posi      INTEGER NULL,
    seqn      INTEGER NULL,
    osqc      INTEGER NULL,
    stdt      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    endt      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX objectrelations_keys ON objectrelations (ccfg, crop, osqp, cver, posi, seqn);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('objectrelations', 'Object Relations', 'qel_installed');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (58, 'objectrelations', 'QEL', 'objectrelations');

CREATE TABLE servicecenters (
    comp      SMALLINT NOT NULL,
    cwoc      VARCHAR(6) NULL,
    cwar      VARCHAR(6) NULL,
    clrt      VARCHAR(3) NULL,
    dsca      VARCHAR(100) NULL,
    dwrh      VARCHAR(100) NULL,
    dlrt      VARCHAR(100) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX servicecenters_keys ON servicecenters (cwoc);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('servicecenters', 'Service Centers', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (59, 'servicecenters', 'QEL', 'servicecenters');

CREATE TABLE servicetypes (
    comp      SMALLINT NOT NULL,
    cstp      VARCHAR(3) NULL,
    dsca      VARCHAR(100) NULL,
    sepr      VARCHAR(6) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX servicetypes_keys ON servicetypes (cstp);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('servicetypes', 'Service Types', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (60, 'servicetypes', 'QEL', 'servicetypes');

CREATE TABLE priorities (
    comp      SMALLINT NOT NULL,
    prio      INTEGER NULL,
    dsca      VARCHAR(100) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX priorities_keys ON priorities (prio);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('priorities', 'Priorities', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (61, 'priorities', 'QEL', 'priorities');

CREATE TABLE reasons (
    comp      SMALLINT NOT NULL,
    cdis      VARCHAR(6) NULL,
    dsca      VARCHAR(100) NULL,
    rstp      INTEGER NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX reasons_keys ON reasons (cdis);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('reasons', 'Reasons', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (62, 'reasons', 'QEL', 'reasons');

CREATE TABLE units (
    comp      SMALLINT NOT NULL,
    cuni      VARCHAR(3) NULL,
    dsca      VARCHAR(100) NULL,
    tccu      INTEGER NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX units_keys ON units (cuni);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('units', 'Units', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (63, 'units', 'QEL', 'units');

CREATE TABLE referenceactivityothers (
    comp      SMALLINT NOT NULL,
    crac      VARCHAR(8) NULL,
    lino      INTEGER NULL,
    cotp      INTEGER NULL,
    ccmp      VARCHAR(8) NULL,
    dsca      VARCHAR(100) NULL,
    qoth      DOUBLE PRECISION NULL,
    cuni      VARCHAR(3) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX referenceactivityothers_keys ON referenceactivityothers (crac, lino);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('referenceactivityothers', 'Other Requirements by Reference Activity', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (64, 'referenceactivityothers', 'QEL', 'referenceactivityothers');

CREATE TABLE costcomponents (
    comp      SMALLINT NOT NULL,
    cpcp      VARCHAR(8) NULL,
    dsca      VARCHAR(100) NULL,
    cref      INTEGER NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX costcomponents_keys ON costcomponents (cpcp);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('costcomponents', 'Cost Components', 'qel_pricing');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (65, 'costcomponents', 'QEL', 'costcomponents');

CREATE TABLE erpparameters (
    comp      SMALLINT NOT NULL,
    trmd      INTEGER NULL,
    ccur      VARCHAR(3) NULL,
    undi      VARCHAR(3) NULL,
    spdi      DOUBLE PRECISION NULL,
    tras      DOUBLE PRECISION NULL,
    spsm      INTEGER NULL,
    trml      SMALLINT NULL,
    trtm      SMALLINT NULL,
    sea1      INTEGER NULL,
    sea2      INTEGER NULL,
    sea3      INTEGER NULL,
    sea4      INTEGER NULL,
    sea5      INTEGER NULL,
    sea6      INTEGER NULL,
    brty      INTEGER NULL,
    smmd      VARCHAR(3) NULL,
    sdpb      VARCHAR(9) NULL,
    sspb      VARCHAR(9) NULL,
    spdt      INTEGER NULL,
    sprc      INTEGER NULL,
    nmdl      INTEGER NULL,
    slv1      INTEGER NULL,
    slv2      INTEGER NULL,
    slv3      INTEGER NULL,
    slv4      INTEGER NULL,
    slv5      INTEGER NULL,
    lcur      VARCHAR(3) NULL,
    untd      VARCHAR(3) NULL,
    untm      VARCHAR(3) NULL,
    unlr      VARCHAR(3) NULL,
    dfpb      SMALLINT NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('erpparameters', 'Company Parameters', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (66, 'erpparameters', 'QEL', 'erpparameters');

CREATE TABLE configurationversions (
    comp      SMALLINT NOT NULL,
    ccfg      VARCHAR(8) NULL,
    dsca      VARCHAR(100) NULL,
    cver      INTEGER NULL,
    stat      INTEGER NULL,
    trdt      TIMESTAMP(0) WITHOUT TIME ZONE NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX configurationversions_keys ON configurationversions (ccfg, cver);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('configurationversions', 'Configuration Versions', 'qel_installed');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (67, 'configurationversions', 'QEL', 'configurationversions');

CREATE TABLE unitsofmeasurement (
    comp      SMALLINT NOT NULL,
    cmqu      VARCHAR(8) NULL,
    dsca      VARCHAR(100) NULL,
    unmq      VARCHAR(8) NULL,
    cuni      VARCHAR(3) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX unitsofmeasurement_keys ON unitsofmeasurement (cmqu);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('unitsofmeasurement', 'Units of Measurement', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (68, 'unitsofmeasurement', 'QEL', 'unitsofmeasurement');

CREATE TABLE measurementtypes (
    comp      SMALLINT NOT NULL,
    cmea      VARCHAR(6) NULL,
    dsca      VARCHAR(100) NULL,
    tren      SMALLINT NULL,
    cimq      VARCHAR(8) NULL,
    cdmq      VARCHAR(8) NULL,
    dsvl      DOUBLE PRECISION NULL,
    ulvl      DOUBLE PRECISION NULL,
    invl      DOUBLE PRECISION NULL,
    dnvl      DOUBLE PRECISION NULL,
    llvl      DOUBLE PRECISION NULL,
    ttyp      VARCHAR(6) NULL,
    tdes      VARCHAR(100) NULL,
    crac      VARCHAR(8) NULL,
    item      VARCHAR(47) NULL,
    craf      VARCHAR(8) NULL,
    upd_flag  SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX measurementtypes_keys ON measurementtypes (cmea);
INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('measurementtypes', 'Measurement Types', 'qel_master');
INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (69, 'measurementtypes', 'QEL', 'measurementtypes');
