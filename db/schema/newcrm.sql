-- The ERP database, as far as this program reads it: technology cards, the
-- state of the covering machines and named configuration values.
-- Loaded as a whole: mariadb < newcrm.sql (creates the database if missing).
CREATE DATABASE IF NOT EXISTS `newcrm` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE `newcrm`;

-- One technology card per row; most parameters live in parameters_json
-- (a JSON object of codes such as p27, p302). updated_at is a Unix time.
CREATE TABLE IF NOT EXISTS `ct_technology` (
  `id` INT NOT NULL AUTO_INCREMENT,
  `number` VARCHAR(64) NOT NULL DEFAULT '',
  `spec` VARCHAR(255) NOT NULL DEFAULT '',
  `batch_num` VARCHAR(64) NOT NULL DEFAULT '',
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  `author` VARCHAR(64) NOT NULL DEFAULT '',
  `parameters_json` LONGTEXT NULL,
  PRIMARY KEY (`id`),
  KEY `ix_ct_technology_batch` (`batch_num`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Covering machines as the ERP knows them: number without "BF", the type
-- (WF288...), the card running now and the twist codes (1 S, 2 Z).
CREATE TABLE IF NOT EXISTS `ct_machine` (
  `id` INT NOT NULL AUTO_INCREMENT,
  `number` VARCHAR(32) NOT NULL,
  `type` VARCHAR(32) NOT NULL DEFAULT '',
  `technology` INT NULL,
  `up_nian` INT NULL,
  `down_nian` INT NULL,
  PRIMARY KEY (`id`),
  KEY `ix_ct_machine_number` (`number`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Named configuration values; the code lists are multi-line "code|name" texts.
CREATE TABLE IF NOT EXISTS `ct_config` (
  `id` INT NOT NULL AUTO_INCREMENT,
  `name` VARCHAR(64) NOT NULL,
  `value` TEXT NULL,
  PRIMARY KEY (`id`),
  KEY `ix_ct_config_name` (`name`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
