-- A small but realistic factory for the demo: covering machines of 256, 288
-- and 312 spindles in several workshops (some only in the ERP, so the
-- machine registry completes itself at the first start), technology cards
-- with S-only, Z-only, both-sides and double-covered products, the two ERP
-- code lists, the ERP connection in global_cfg and one directory entry that
-- the server detection finds on this computer.
--
-- Loaded once into a fresh server by the demo start, with these variables set:
--   @port       the server's TCP port on 127.0.0.1
--   @erp_user   @erp_password   the ERP login (global_cfg)

USE `vlk_work`;

INSERT INTO `machines` (`machine_num`, `disp_ord`, `machine_class`, `machine_position`,
                        `machine_location`, `machine_model`, `j_attr`, `note`) VALUES
  ('BF101', 1, '包覆机', '总部.包覆一部.一车间', 'A区1排', '伟峰', '{"spindle_count":"256"}', ''),
  ('BF102', 2, '包覆机', '总部.包覆一部.一车间', 'A区1排', '伟峰', '{"spindle_count":"288"}', ''),
  ('BF12',  3, '包覆机', '总部.包覆一部.二车间', 'A区2排', '伟峰', '{"spindle_count":"288"}', ''),
  ('BF201', 4, '包覆机', '总部.包覆二部.三车间', 'B区1排', '曼尼加图', '{"spindle_count":"312"}', ''),
  ('BF202', 5, '包覆机', '总部.包覆二部.三车间', 'B区1排', '曼尼加图', '{"spindle_count":"312"}', ''),
  ('BF501', 6, '包覆机', '总部.包覆三部.五车间', 'C区1排', '伟峰', '{"spindle_count":"256"}', ''),
  ('BF701', 7, '包覆机', '岚溪.七车间', '岚溪1排', '伟峰', '{"spindle_count":"288"}', ''),
  ('DT05',  8, '倒筒机', '总部.倒筒车间', 'D区', '村田', '{"spindle_count":"60"}', '');

INSERT INTO `db_dict` (`table_name`, `field_name`, `field_caption`, `data_type`, `picklist`, `ord`, `auto_filled`, `remark`) VALUES
  ('ct_technology', 'number', '工艺单号', '文字', '', 1, 1, ''),
  ('ct_technology', 'batch_num', '包纱批号', '文字', '', 2, 0, ''),
  ('ct_technology', 'spec', '规格', '文字', '', 3, 0, ''),
  ('ct_technology', 'parameters_json.p302', '双包无捻', '枚举', '0|否,1|是', 4, 0, ''),
  ('ct_technology', 'parameters_json.p294', 'S捻向', '枚举', '0|无,1|S,2|Z', 5, 0, ''),
  ('ct_technology', 'parameters_json.p300', 'Z捻向', '枚举', '0|无,1|S,2|Z', 6, 0, ''),
  ('ct_technology', 'parameters_json.p303', 'S锦纶类型', '映射', '原料类型', 7, 0, ''),
  ('ct_technology', 'parameters_json.p304', 'S锦纶特性', '映射', '原料特性', 8, 0, ''),
  ('ct_technology', 'parameters_json.p305', 'Z锦纶类型', '映射', '原料类型', 9, 0, ''),
  ('ct_technology', 'parameters_json.p306', 'Z锦纶特性', '映射', '原料特性', 10, 0, ''),
  ('ct_technology', 'parameters_json.p27', 'S锦纶规格', '文字', '', 11, 0, ''),
  ('ct_technology', 'parameters_json.p28', 'S氨纶规格', '文字', '', 12, 0, ''),
  ('ct_technology', 'parameters_json.p29', 'S颜色', '文字', '', 13, 0, ''),
  ('ct_technology', 'parameters_json.p13', 'S捻度', '整数', '', 14, 0, ''),
  ('ct_technology', 'parameters_json.p14', 'S牵伸', '浮点数', '', 15, 0, ''),
  ('ct_technology', 'parameters_json.p15', 'S卷绕', '百分比', '', 16, 0, ''),
  ('ct_technology', 'parameters_json.p16', 'S丝色', '文字', '', 17, 0, ''),
  ('ct_technology', 'updated_at', '更新时间', '时间戳', '', 90, 1, ''),
  ('ct_technology', 'author', '编制', '文字', '', 91, 1, '');

INSERT INTO `global_cfg` (`SKey`, `SVal`) VALUES
  ('ERPDB.SERVER', '127.0.0.1'),
  ('ERPDB.PORT', CAST(@port AS CHAR)),
  ('ERPDB.USER', @erp_user),
  ('ERPDB.PASSWORD', @erp_password),
  ('ERPDB.NAME', 'newcrm'),
  ('COMPANY', '澜岳实业有限公司');

USE `newcrm`;

-- Machines as the ERP knows them. 305, 306 and 402 are not in `machines`
-- yet: the program adds them at its first start.
INSERT INTO `ct_machine` (`number`, `type`, `technology`, `up_nian`, `down_nian`) VALUES
  ('101', 'WF256', 1, 1, 2),
  ('102', 'WF288', 2, 1, 1),
  ('12',  'WF288', 57, 1, 2),
  ('201', 'MG312', 3, 2, 2),
  ('202', 'MG312', 4, 1, 2),
  ('501', 'WF256', 5, 1, 2),
  ('701', 'WF288', 57, 2, 2),
  ('305', 'WF288', 1, 1, 2),
  ('306', 'MG312', 2, 1, 1),
  ('402', 'WF256', 999, 1, 2);

INSERT INTO `ct_technology` (`id`, `number`, `spec`, `batch_num`, `updated_at`, `author`, `parameters_json`) VALUES
  (57, 'GY-2024-057', '20D/70D', 'K1234', 1709251200, '王工',
   '{"p302":"0","p294":"1","p303":"BG","p304":"YG","p27":"20D/12F","p28":"70D","p29":"兰/白","p13":"1200","p14":"3.2","p15":"98","p16":"本","p_name":"王工","p_updated_at":"1709251200"}'),
  (1, 'GY-2024-001', '30D/75D', 'T2001', 1709337600, '李工',
   '{"p302":"0","p294":"1","p300":"2","p303":"DG","p304":"YG","p305":"BG","p306":"WG","p27":"30D/24F","p28":"75D","p29":"白","p16":"本无","p213":"1","p214":"2"}'),
  (2, 'GY-2024-002', '40D/140D', 'K3002', 1709424000, '李工',
   '{"p302":"0","p300":"2","p305":"QX","p306":"HS","p27":"40D/34F","p28":"140D","p29":"黑","p16":"黑"}'),
  (3, 'GY-2024-003', '20D-20D', '20J5', 1709510400, '张工',
   '{"p302":"1","p294":"0","p300":"0","p303":"BG","p304":"WG","p305":"BG","p306":"WG","p29":"本","p16":"本"}'),
  (4, 'GY-2024-004', '15D/40D', 'T4004', 1709596800, '张工',
   '{"p302":"0","p294":"1","p300":"2","p303":"BG","p304":"YG","p305":"BG","p306":"YG","p_outdated":"0","p900":[1,2]}'),
  (5, 'GY-2024-005', '70D/210D', 'A5005', 1709683200, '王工',
   '{"p302":"0","p294":"1","p303":"DG","p304":"HS","p27":"70D/48F","p28":"210D"}');

INSERT INTO `ct_config` (`name`, `value`) VALUES
  ('原料类型', 'BG|半光\r\nDG|大有光\r\nQX|全消光\r\n'),
  ('原料特性', 'YG|有光\r\nWG|无光\r\nHS|黑丝'),
  ('包装方式', 'X|纸箱\r\nT|托盘');

USE `vlk_wh_info`;

-- The site whose server this computer reaches by its own address, and one
-- other site elsewhere.
INSERT INTO `wh_conn` (`wh_name`, `srv_name`, `srv_addr`, `port`, `lan_ip`, `lan_port`, `uid`, `pswd`, `db_name`, `ord`) VALUES
  ('总部', 'vlk-demo', '127.0.0.1', @port, '127.0.0.1', @port, 'root', '', 'vlk_work', 1),
  ('岚溪', 'lanxi-srv', '198.51.100.7', 33306, '192.168.8.2', 3306, 'root', '', 'vlk_work', 2);
