-- Local database of the service-data synchronizer, SQLite form.
-- Run once on an empty database. Every name is lower case and unquoted so
-- that the programs' statements read the same on every engine.
-- Dates are declared TIMESTAMP so that the ODBC driver reports them as
-- timestamps; yes/no values are TINYINT (1 yes, 0 no).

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
    lutm        TIMESTAMP    NULL,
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
    starttime   TIMESTAMP    NULL,
    finishtime  TIMESTAMP    NULL
);

-- Synchronization schedules; only the time of day of sttm and entm counts.
CREATE TABLE tssyncschedule (
    csch  VARCHAR(6)   NOT NULL PRIMARY KEY,
    dsca  VARCHAR(45)  NULL,
    sttm  TIMESTAMP    NULL,
    smet  SMALLINT     NOT NULL DEFAULT 0,
    rint  INTEGER      NOT NULL DEFAULT 0,
    rinu  SMALLINT     NOT NULL DEFAULT 1,
    rmet  SMALLINT     NOT NULL DEFAULT 0,
    entm  TIMESTAMP    NULL,
    emet  SMALLINT     NOT NULL DEFAULT 0,
    rtyp  SMALLINT     NOT NULL DEFAULT 1
);

-- Last change (UTC) of each order, activity and execution assignment since
-- the table's last full copy: action I, U or D.
CREATE TABLE tssoc200_audit (
    orno    VARCHAR(9)  NOT NULL,
    time    TIMESTAMP   NOT NULL,
    action  VARCHAR(1)  NOT NULL,
    PRIMARY KEY (orno)
);

CREATE TABLE tssoc210_audit (
    orno    VARCHAR(9)  NOT NULL,
    acln    INTEGER     NOT NULL,
    time    TIMESTAMP   NOT NULL,
    action  VARCHAR(1)  NOT NULL,
    PRIMARY KEY (orno, acln)
);

CREATE TABLE tssoc206_audit (
    orno    VARCHAR(9)  NOT NULL,
    asln    INTEGER     NOT NULL,
    acln    INTEGER     NULL,
    time    TIMESTAMP   NOT NULL,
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
    dahe      TINYINT       NULL,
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
    stdt      TIMESTAMP      NOT NULL,
    sttm      SMALLINT       NOT NULL,
    endt      TIMESTAMP      NULL,
    entm      SMALLINT       NULL,
    cutm      NUMERIC(15,4)  NULL,
    ccap      NUMERIC(15,4)  NULL,
    ustm      TIMESTAMP      NULL,
    uftm      TIMESTAMP      NULL,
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
    ordt      TIMESTAMP      NULL,
    osta      SMALLINT       NULL,
    cwoc      VARCHAR(6)     NULL,
    csar      VARCHAR(3)     NULL,
    emno      VARCHAR(6)     NULL,
    blyn      TINYINT        NULL,
    ityn      TINYINT        NULL,
    crit      VARCHAR(6)     NULL,
    ordu      NUMERIC(15,4)  NULL,
    tvdu      NUMERIC(15,4)  NULL,
    pstm      TIMESTAMP      NULL,
    pftm      TIMESTAMP      NULL,
    estm      TIMESTAMP      NULL,
    lftm      TIMESTAMP      NULL,
    otim      TINYINT        NULL,
    appo      TINYINT        NULL,
    rsrp      TINYINT        NULL,
    tstm      TIMESTAMP      NULL,
    astm      TIMESTAMP      NULL,
    aftm      TIMESTAMP      NULL,
    csco      VARCHAR(9)     NULL,
    csqu      VARCHAR(9)     NULL,
    stbp      VARCHAR(9)     NULL,
    emer      TINYINT        NULL,
    minu      INTEGER        NULL,
    ract      TIMESTAMP      NULL,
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
    appo      TINYINT        NULL,
    pstm      TIMESTAMP      NULL,
    pftm      TIMESTAMP      NULL,
    estm      TIMESTAMP      NULL,
    lftm      TIMESTAMP      NULL,
    astm      TIMESTAMP      NULL,
    aftm      TIMESTAMP      NULL,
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
    dltm      TIMESTAMP   NULL,
    actm      TIMESTAMP   NULL,
    rjtm      TIMESTAMP   NULL,
    pstm      TIMESTAMP   NULL,
    pftm      TIMESTAMP   NULL,
    astm      TIMESTAMP   NULL,
    aftm      TIMESTAMP   NULL,
    jctm      TIMESTAMP   NULL,
    ltct      TIMESTAMP   NULL,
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
    esct      TIMESTAMP      NULL,
    psct      TIMESTAMP      NULL,
    pfct      TIMESTAMP      NULL,
    lfct      TIMESTAMP      NULL,
    adur      NUMERIC(15,4)  NULL,
    trtm      NUMERIC(15,4)  NULL,
    skla      VARCHAR(4)     NULL,
    sklb      VARCHAR(4)     NULL,
    sklc      VARCHAR(4)     NULL,
    appo      TINYINT        NULL,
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
    efdt      TIMESTAMP NULL,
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
