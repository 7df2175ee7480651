-- The application database: covering machines, the parameter dictionary of
-- the technology cards, global settings and the published builds.
-- Loaded as a whole: mariadb < vlk_work.sql (creates the database if missing).
CREATE DATABASE IF NOT EXISTS `vlk_work` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE `vlk_work`;

-- Machines of every class; the program reads and adds covering machines
-- ("包覆机"). An added machine carries its spindle count only inside j_attr
-- ({"spindle_count":"288"}); machine_spindles is derived from it, and stays
-- NULL when the count is not a whole number.
CREATE TABLE IF NOT EXISTS `machines` (
  `id` INT NOT NULL AUTO_INCREMENT,
  `machine_num` VARCHAR(32) NOT NULL,
  `disp_ord` INT NOT NULL DEFAULT 0,
  `machine_class` VARCHAR(32) NOT NULL DEFAULT '',
  `machine_position` VARCHAR(64) NOT NULL DEFAULT '',
  `machine_location` VARCHAR(128) NOT NULL DEFAULT '',
  `machine_model` VARCHAR(64) NOT NULL DEFAULT '',
  `j_attr` TEXT NULL,
  `machine_spindles` INT AS (
    CASE WHEN JSON_VALUE(`j_attr`, '$.spindle_count') REGEXP '^[0-9]{1,9}$'
         THEN CAST(JSON_VALUE(`j_attr`, '$.spindle_count') AS SIGNED) END) STORED,
  `note` VARCHAR(255) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `ix_machines_class_num` (`machine_class`, `machine_num`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The data dictionary: captions, types and pick lists of the parameter codes
-- of a table (table_name 'ct_technology' for the technology cards). Codes met
-- in a card but missing here are added with field_name and remark only.
CREATE TABLE IF NOT EXISTS `db_dict` (
  `id` INT NOT NULL AUTO_INCREMENT,
  `table_name` VARCHAR(64) NOT NULL,
  `field_name` VARCHAR(128) NOT NULL,
  `field_caption` VARCHAR(128) NOT NULL DEFAULT '',
  `data_type` VARCHAR(255) NOT NULL DEFAULT '',
  `picklist` TEXT NOT NULL DEFAULT '',
  `ord` INT NOT NULL DEFAULT 0,
  `auto_filled` TINYINT NOT NULL DEFAULT 0,
  `remark` VARCHAR(255) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `ix_db_dict_table_ord` (`table_name`, `ord`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Global settings as name/value rows (the ERP connection: "ERPDB.SERVER",
-- "ERPDB.PORT", "ERPDB.USER", "ERPDB.PASSWORD", "ERPDB.NAME"). A name may
-- occur more than once; readers take the rows in id order, later ones win.
CREATE TABLE IF NOT EXISTS `global_cfg` (
  `id` INT NOT NULL AUTO_INCREMENT,
  `SKey` VARCHAR(128) NOT NULL,
  `SVal` TEXT NULL,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Published builds: one row per part of the build's ZIP archive, parts
-- numbered from 0, each at most 65535 bytes.
CREATE TABLE IF NOT EXISTS `desktop_app_files` (
  `app_name` VARCHAR(64) NOT NULL,
  `target_OS` VARCHAR(16) NOT NULL,
  `app_ver` VARCHAR(32) NOT NULL,
  `part_no` INT NOT NULL,
  `file_data` MEDIUMBLOB NOT NULL,
  PRIMARY KEY (`app_name`, `target_OS`, `part_no`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
