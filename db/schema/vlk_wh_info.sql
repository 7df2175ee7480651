-- The directory: the factory's sites and their database servers.
-- Loaded as a whole: mariadb < vlk_wh_info.sql (creates the database if missing).
CREATE DATABASE IF NOT EXISTS `vlk_wh_info` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE `vlk_wh_info`;

-- One row per site server: srv_addr/port as reached from the internet,
-- lan_ip/lan_port on the site's own network; ord gives the listing order.
CREATE TABLE IF NOT EXISTS `wh_conn` (
  `wh_name` VARCHAR(64) NOT NULL DEFAULT '',
  `srv_name` VARCHAR(64) NOT NULL DEFAULT '',
  `srv_addr` VARCHAR(255) NOT NULL DEFAULT '',
  `port` INT NOT NULL DEFAULT 3306,
  `lan_ip` VARCHAR(64) NOT NULL DEFAULT '',
  `lan_port` INT NOT NULL DEFAULT 3306,
  `uid` VARCHAR(64) NOT NULL DEFAULT '',
  `pswd` VARCHAR(128) NOT NULL DEFAULT '',
  `db_name` VARCHAR(64) NOT NULL DEFAULT '',
  `ord` INT NOT NULL DEFAULT 0
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
