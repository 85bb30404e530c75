-- Demo shop: one small grocery in São Paulo with one till, ready to sell.
--
-- The demo logins exist only in the demo data, never in a real installation:
--   CAIXA   / 1234  operator only (no discount of its own)
--   FISCAL  / 1234  supervisor only (up to 10 % on the total)
--   GERENTE / 1234  operator and supervisor (any discount)
--
-- Fiscal identity, security code and tax tables below are test values:
-- the till starts in the tax authority's test environment ("H").

-- The company (Simples Nacional).
INSERT INTO emp (empcod, empcnpj, empie, empdes, empfan, empfone, empcep, emprua, empendernum,
                 empendercompl, empbai, empmun, empmuncod, empuf, empufcod, empregtrib,
                 empenviarcodbarsefaz, empaliqpis, empaliqcofins)
VALUES (1, '34712658000148', '147258361029', 'MERCEARIA SANTA LUZIA LTDA', 'MERCEARIA SANTA LUZIA',
        '1138157420', 5422001, 'RUA DOS PINHEIROS', '870', 'LOJA 1', 'PINHEIROS', 'SAO PAULO',
        3550308, 'SP', 35, 'SN', 'S', 0.65, 3.00);

-- Document kinds: order ticket (not fiscal) and the consumer invoice.
INSERT INTO opnf (opnfcod, opnfdes, opnfsta)
VALUES (1, 'PEDIDO DE VENDA', 'G'),
       (2, 'VENDA CONSUMIDOR NFC-E', 'GC');

-- The till: receipt printer written to a text file, cash drawer, no scale,
-- no SAT, no TEF (its client, when turned on, on the REDE network), no back
-- office; discounts on the total only; a sale closed without the fiscal document
-- prints the order ticket.
INSERT INTO pdv (pdvcod, pdvdes, pdvnum, pdvsta, pdvdt, pdvlojacod, pdvsaldo, pdvcxcod,
                 pdvusagaveta, pdvusabalanca, pdvusatef, pdvsefazambiente, pdvimpressoranfce,
                 pdvimpressoramodelo, pdvpreviewdanfe, pdvidcsc, pdvcsc,
                 pdvseqnf, pdvserienf, pdvseqdoc, pdvseriedoc, pdvopnfnf, pdvopnfdoc,
                 pdvambientedesc, pdvusarca, pdvusaclientecart, pdvimprimeped,
                 pdvpermitefecharcaixa, pdvenvcont, pdvusabuscaproduto, pdvtefrede,
                 pdvusasincronismo, pdvusasat, pdvdtatualizacao,
                 pdvnfesslcryptlib, pdvnfesslhttplib, pdvnfessllib, pdvnfesslxmlsignlib,
                 pdvnfessltype)
VALUES (1, 'CAIXA 01', '001', 'A', now(), 1, 0, 1,
        'S', 'N', 'N', 'H', 'sim:/tmp/corvanepdv-impressora',
        '1 =ppEscPosEpson', 'N', '000001', '00000000-DEMO-TEST-CSC0-000000000000',
        0, 1, 0, 1, 2, 1,
        'C', 'N', 'N', 'S',
        'S', 'S', 'S', 'REDE',
        'N', 'N', now(),
        'cryOpenSSL', 'httpOpenSSL', 'libOpenSSL', 'xsXmlSec',
        'LT_TLSv1_2');

-- Users; passwords are stored as the database's MD5 digest.
INSERT INTO usu (usucod, usuusuario, ususenha, usudesc, usuperfilfiscal, usuperfiloperador)
VALUES (1, 'CAIXA', md5('1234'), 0, 'N', 'S'),
       (2, 'FISCAL', md5('1234'), 10, 'S', 'N'),
       (3, 'GERENTE', md5('1234'), 100, 'S', 'S');

INSERT INTO perfil (perfilcod, perfildes)
VALUES (1, 'OPERADOR'),
       (2, 'FISCAL'),
       (3, 'GERENTE');

-- Payment types, one per key of the payment screen, listed in key order.
-- F5 and F6 are the card keys of the TEF client (debit and credit), F11 its wallet QR code;
-- they stay greyed while the till does not use TEF.
INSERT INTO fin (fincod, findes, fintipo, finvinc, finindice, fintecla)
VALUES (1, 'DINHEIRO', 'DH', 'N', '01', 'F1'),
       (2, 'CHEQUE', 'CH', 'N', '02', 'F2'),
       (3, 'POS CRED', 'POS', 'N', '03', 'F3'),
       (4, 'POS DEB', 'POS', 'N', '04', 'F4'),
       (5, 'CARTAO DEB', 'TEF', 'S', '05', 'F5'),
       (6, 'CARTAO CRED', 'TEF', 'S', '06', 'F6'),
       (7, 'PIX', 'PIX', 'N', '07', 'F7'),
       (8, 'CONVENIO', 'CONV', 'N', '08', 'F8'),
       (9, 'CARTEIRA DIGITAL', 'TEF', 'S', '09', 'F11');

-- Collection types of each payment type.
INSERT INTO cob (cobcod, cobdes, cobfincod)
VALUES (1, 'DINHEIRO', 1),
       (2, 'CHEQUE', 2),
       (3, 'CREDITO POS', 3),
       (4, 'DEBITO POS', 4),
       (5, 'DEBITO TEF', 5),
       (6, 'CREDITO TEF', 6),
       (7, 'PIX', 7),
       (8, 'CONVENIO', 8),
       (9, 'CARTEIRA DIGITAL', 9);

-- Payment plans: days of each instalment, separated by ";".
INSERT INTO plpg (plpgcod, plpgdes, plpgcondicao)
VALUES (1, 'A VISTA', '0'),
       (2, '30 DIAS', '30'),
       (3, '30/60 DIAS', '30;60'),
       (4, '30/60/90 DIAS', '30;60;90');

-- Offers: cash, debit and PIX at once; cheque and credit card also in
-- 2 or 3 instalments; the agreement is billed at 30 days.
INSERT INTO cred (credcobcod, credplpgcod)
VALUES (1, 1),
       (2, 1), (2, 2), (2, 3), (2, 4),
       (3, 1), (3, 3), (3, 4),
       (4, 1),
       (5, 1),
       (6, 1), (6, 3), (6, 4),
       (7, 1),
       (8, 2),
       (9, 1);

-- Tax rules. Each rule carries both the CSOSN (Simples Nacional) and the
-- equivalent CST (normal regime); the shop's regime decides which one the
-- invoice uses.
INSERT INTO trib (tribcod, tribdes, tribcfopcod, tribcsosncod, tribicms, tribcst, tribpercredbcicms)
VALUES (1, 'SIMPLES NACIONAL - TRIBUTADO SEM CREDITO', 5102, 102, 0, '00', 0),
       (2, 'SIMPLES NACIONAL - SUBSTITUICAO TRIBUTARIA', 5405, 500, 0, '60', 0),
       (3, 'REGIME NORMAL - TRIBUTADO ICMS 18%', 5102, 102, 18.00, '00', 100.00),
       (4, 'REGIME NORMAL - SUBSTITUICAO TRIBUTARIA', 5405, 500, 0, '60', 0);

-- Products, one package each. Sold by weight: 48, 49 and 50 (scale labels
-- carry the code as 0048, 0049, 0050). 47 has an EAN-8 bar code, 51 has no
-- tax rule, 52 is out of the range.
INSERT INTO pro (procod, proembcod, procodbar, prosta, prodes, prodesreduzida, protipoemb, proemb,
                 proun, promult, provl, prodesc, proncm, protribcod, probalanca, procstpiscofinscod)
VALUES (1, 1, '7891234000156', 'A', 'ARROZ BRANCO TIPO 1 5KG', 'ARROZ T1 5KG', 'P', 'UN', 'UN', 1, 27.90, 0.00, '10063021', 1, 'N', '49'),
       (2, 1, '7891234000224', 'A', 'FEIJAO CARIOCA TIPO 1 1KG', 'FEIJAO CARIOCA 1KG', 'P', 'UN', 'UN', 1, 8.49, 0.00, '07133399', 1, 'N', '49'),
       (3, 1, '7891234000392', 'A', 'FEIJAO PRETO TIPO 1 1KG', 'FEIJAO PRETO 1KG', 'P', 'UN', 'UN', 1, 9.29, 0.00, '07133319', 1, 'N', '49'),
       (4, 1, '7891234000460', 'A', 'ACUCAR CRISTAL 5KG', 'ACUCAR CRISTAL 5KG', 'P', 'UN', 'UN', 1, 22.90, 0.00, '17019900', 1, 'N', '49'),
       (5, 1, '7891234000538', 'A', 'ACUCAR REFINADO 1KG', 'ACUCAR REFINADO 1KG', 'P', 'UN', 'UN', 1, 5.49, 0.00, '17019900', 1, 'N', '49'),
       (6, 1, '7891234000606', 'A', 'CAFE TORRADO E MOIDO TRADICIONAL 500G', 'CAFE TRADICIONAL 500G', 'P', 'UN', 'UN', 1, 18.90, 5.00, '09012100', 1, 'N', '49'),
       (7, 1, '7891234000774', 'A', 'OLEO DE SOJA 900ML', 'OLEO DE SOJA 900ML', 'P', 'UN', 'UN', 1, 7.99, 0.00, '15079011', 1, 'N', '49'),
       (8, 1, '7891234000842', 'A', 'SAL REFINADO IODADO 1KG', 'SAL REFINADO 1KG', 'P', 'UN', 'UN', 1, 2.99, 0.00, '25010020', 1, 'N', '49'),
       (9, 1, '7891234000910', 'A', 'FARINHA DE TRIGO TIPO 1 1KG', 'FARINHA TRIGO 1KG', 'P', 'UN', 'UN', 1, 5.49, 0.00, '11010010', 1, 'N', '49'),
       (10, 1, '7891234001078', 'A', 'MACARRAO ESPAGUETE COM OVOS 500G', 'MACARRAO ESPAGUETE 500G', 'P', 'UN', 'UN', 1, 4.29, 0.00, '19021900', 1, 'N', '49'),
       (11, 1, '7891234001146', 'A', 'MOLHO DE TOMATE TRADICIONAL SACHE 340G', 'MOLHO TOMATE 340G', 'P', 'UN', 'UN', 1, 2.79, 0.00, '21032010', 1, 'N', '49'),
       (12, 1, '7891234001214', 'A', 'EXTRATO DE TOMATE 190G', 'EXTRATO TOMATE 190G', 'P', 'UN', 'UN', 1, 3.29, 0.00, '20029090', 1, 'N', '49'),
       (13, 1, '7896042000138', 'A', 'LEITE UHT INTEGRAL 1L', 'LEITE INTEGRAL 1L', 'P', 'UN', 'UN', 1, 5.29, 5.00, '04012010', 1, 'N', '49'),
       (14, 1, '7896042000206', 'A', 'LEITE EM PO INTEGRAL 400G', 'LEITE EM PO 400G', 'P', 'UN', 'UN', 1, 19.90, 0.00, '04022110', 1, 'N', '49'),
       (15, 1, '7896042000374', 'A', 'MANTEIGA COM SAL POTE 200G', 'MANTEIGA C/SAL 200G', 'P', 'UN', 'UN', 1, 12.90, 0.00, '04051000', 1, 'N', '49'),
       (16, 1, '7896042000442', 'A', 'MARGARINA COM SAL POTE 500G', 'MARGARINA C/SAL 500G', 'P', 'UN', 'UN', 1, 8.99, 0.00, '15171000', 1, 'N', '49'),
       (17, 1, '7896042000510', 'A', 'IOGURTE NATURAL INTEGRAL 170G', 'IOGURTE NATURAL 170G', 'P', 'UN', 'UN', 1, 3.49, 0.00, '04032000', 1, 'N', '49'),
       (18, 1, '7899120000181', 'A', 'OVOS BRANCOS GRANDES C/12', 'OVOS BRANCOS C/12', 'P', 'UN', 'UN', 1, 10.90, 0.00, '04072100', 1, 'N', '49'),
       (19, 1, '7891234001382', 'A', 'ACHOCOLATADO EM PO 400G', 'ACHOCOLATADO 400G', 'P', 'UN', 'UN', 1, 8.79, 0.00, '18069000', 1, 'N', '49'),
       (20, 1, '7891234001450', 'A', 'BISCOITO CREAM CRACKER 400G', 'BISC CREAM CRACKER 400G', 'P', 'UN', 'UN', 1, 5.49, 0.00, '19059020', 1, 'N', '49'),
       (21, 1, '7891234001528', 'A', 'BISCOITO RECHEADO CHOCOLATE 130G', 'BISC RECHEADO CHOC 130G', 'P', 'UN', 'UN', 1, 2.99, 0.00, '19053100', 1, 'N', '49'),
       (22, 1, '7891234001696', 'A', 'CHOCOLATE AO LEITE BARRA 90G', 'CHOCOLATE LEITE 90G', 'P', 'UN', 'UN', 1, 6.99, 0.00, '18063210', 1, 'N', '49'),
       (23, 1, '7891234001764', 'A', 'MILHO VERDE EM CONSERVA 170G', 'MILHO VERDE 170G', 'P', 'UN', 'UN', 1, 3.49, 0.00, '20058000', 1, 'N', '49'),
       (24, 1, '7891234001832', 'A', 'SARDINHA EM OLEO 125G', 'SARDINHA OLEO 125G', 'P', 'UN', 'UN', 1, 6.49, 0.00, '16041310', 1, 'N', '49'),
       (25, 1, '7891234001900', 'A', 'ATUM RALADO EM OLEO 170G', 'ATUM RALADO 170G', 'P', 'UN', 'UN', 1, 9.99, 0.00, '16041410', 1, 'N', '49'),
       (26, 1, '7891234002068', 'A', 'MAIONESE TRADICIONAL 500G', 'MAIONESE 500G', 'P', 'UN', 'UN', 1, 9.49, 0.00, '21039011', 1, 'N', '49'),
       (27, 1, '7891234002136', 'A', 'VINAGRE DE ALCOOL 750ML', 'VINAGRE ALCOOL 750ML', 'P', 'UN', 'UN', 1, 2.99, 0.00, '22090000', 1, 'N', '49'),
       (28, 1, '7891234002204', 'A', 'AVEIA EM FLOCOS FINOS 200G', 'AVEIA FLOCOS 200G', 'P', 'UN', 'UN', 1, 4.99, 0.00, '11041200', 1, 'N', '49'),
       (29, 1, '7891234002372', 'A', 'FARINHA DE MANDIOCA TORRADA 500G', 'FARINHA MANDIOCA 500G', 'P', 'UN', 'UN', 1, 4.99, 0.00, '11062000', 1, 'N', '49'),
       (30, 1, '7895810000127', 'A', 'REFRIGERANTE COLA PET 2L', 'REFRIG COLA 2L', 'P', 'UN', 'UN', 1, 9.99, 0.00, '22021000', 2, 'N', '49'),
       (31, 1, '7895810000295', 'A', 'REFRIGERANTE GUARANA PET 2L', 'REFRIG GUARANA 2L', 'P', 'UN', 'UN', 1, 8.49, 0.00, '22021000', 2, 'N', '49'),
       (32, 1, '7895810000363', 'A', 'AGUA MINERAL SEM GAS 500ML', 'AGUA MINERAL S/GAS 500ML', 'P', 'UN', 'UN', 1, 2.49, 0.00, '22011000', 2, 'N', '49'),
       (33, 1, '7895810000431', 'A', 'CERVEJA PILSEN LATA 350ML', 'CERVEJA PILSEN LT 350ML', 'P', 'UN', 'UN', 1, 3.99, 0.00, '22030000', 2, 'N', '49'),
       (34, 1, '7895810000509', 'A', 'SUCO DE UVA INTEGRAL 1L', 'SUCO UVA INTEGRAL 1L', 'P', 'UN', 'UN', 1, 14.90, 0.00, '20096100', 1, 'N', '49'),
       (35, 1, '7897613000113', 'A', 'SABAO EM PO 1KG', 'SABAO EM PO 1KG', 'P', 'UN', 'UN', 1, 14.90, 10.00, '34022000', 1, 'N', '49'),
       (36, 1, '7897613000281', 'A', 'DETERGENTE LIQUIDO NEUTRO 500ML', 'DETERGENTE NEUTRO 500ML', 'P', 'UN', 'UN', 1, 2.49, 0.00, '34022000', 1, 'N', '49'),
       (37, 1, '7897613000359', 'A', 'AGUA SANITARIA 1L', 'AGUA SANITARIA 1L', 'P', 'UN', 'UN', 1, 4.99, 0.00, '28289011', 1, 'N', '49'),
       (38, 1, '7897613000427', 'A', 'AMACIANTE DE ROUPAS 2L', 'AMACIANTE 2L', 'P', 'UN', 'UN', 1, 12.90, 0.00, '38099190', 1, 'N', '49'),
       (39, 1, '7897613000595', 'A', 'ESPONJA DUPLA FACE', 'ESPONJA DUPLA FACE', 'P', 'UN', 'UN', 1, 1.99, 0.00, '39249000', 1, 'N', '49'),
       (40, 1, '7898357000100', 'A', 'PAPEL HIGIENICO FOLHA DUPLA C/4', 'PAPEL HIG F DUPLA C/4', 'P', 'UN', 'UN', 1, 7.99, 0.00, '48181000', 2, 'N', '49'),
       (41, 1, '7898357000278', 'A', 'CREME DENTAL 90G', 'CREME DENTAL 90G', 'P', 'UN', 'UN', 1, 4.49, 0.00, '33061000', 2, 'N', '49'),
       (42, 1, '7898357000346', 'A', 'SABONETE EM BARRA 85G', 'SABONETE 85G', 'P', 'UN', 'UN', 1, 2.29, 0.00, '34011190', 2, 'N', '49'),
       (43, 1, '7898357000414', 'A', 'SHAMPOO 350ML', 'SHAMPOO 350ML', 'P', 'UN', 'UN', 1, 14.90, 10.00, '33051000', 2, 'N', '49'),
       (44, 1, '7898357000582', 'A', 'DESODORANTE AEROSOL 150ML', 'DESODORANTE AER 150ML', 'P', 'UN', 'UN', 1, 15.90, 0.00, '33072010', 2, 'N', '49'),
       (45, 1, '7899120000259', 'A', 'PILHA ALCALINA AA C/2', 'PILHA ALCALINA AA C/2', 'P', 'UN', 'UN', 1, 11.90, 0.00, '85061019', 2, 'N', '49'),
       (46, 1, '7899120000327', 'A', 'LAMPADA LED BULBO 9W BIVOLT', 'LAMPADA LED 9W', 'P', 'UN', 'UN', 1, 9.90, 0.00, '85395200', 2, 'N', '49'),
       (47, 1, '78913578', 'A', 'GOMA DE MASCAR HORTELA C/5', 'CHICLETE HORTELA C/5', 'P', 'UN', 'UN', 1, 1.50, 0.00, '17041000', 1, 'N', '49'),
       (48, 1, NULL, 'A', 'QUEIJO MUSSARELA FATIADO KG', 'QUEIJO MUSSARELA KG', 'P', 'KG', 'KG', 1, 49.90, 0.00, '04069010', 1, 'S', '49'),
       (49, 1, NULL, 'A', 'PRESUNTO COZIDO FATIADO KG', 'PRESUNTO COZIDO KG', 'P', 'KG', 'KG', 1, 39.90, 0.00, '16024100', 1, 'S', '49'),
       (50, 1, NULL, 'A', 'PAO FRANCES KG', 'PAO FRANCES KG', 'P', 'KG', 'KG', 1, 16.90, 0.00, '19059090', 1, 'S', '49'),
       (51, 1, '7899120000495', 'A', 'CARVAO VEGETAL 3KG', 'CARVAO VEGETAL 3KG', 'P', 'UN', 'UN', 1, 19.90, 0.00, '44029000', NULL, 'N', '49'),
       (52, 1, '7895810000677', 'I', 'REFRIGERANTE LIMAO PET 600ML', 'REFRIG LIMAO 600ML', 'P', 'UN', 'UN', 1, 4.99, 0.00, '22021000', 2, 'N', '49');

-- Beer by the can: 5 % off from 3 to 5 cans, 10 % off from 6 cans.
INSERT INTO descqtde (dqcod, dqsta, dqdtini, dqdtfim, dqprocod, dquvecod)
VALUES (1, 'A', '2020-01-01', '2099-12-31', 33, 1);

INSERT INTO descqtdei (dqidqcod, dqiqtde, dqiqtate, dqiperc, dqivl)
VALUES (1, 3, 5, 5.00, 0),
       (1, 6, 999, 10.00, 0);

-- Customers (final consumers, not state-tax contributors).
INSERT INTO cli (clicod, clicnpjcpf, clides, clifan, clicontrib, clifone, clicep, clirua, cliendernum,
                 cliendercompl, clibai, climun, climuncod, cliuf)
VALUES (1, '37281590423', 'MARIA APARECIDA DOS SANTOS', 'MARIA APARECIDA', 'N', '11987654321', 1304001,
        'RUA AUGUSTA', '1508', 'APTO 52', 'CONSOLACAO', 'SAO PAULO', 3550308, 'SP'),
       (2, '52836401753', 'JOSE CARLOS PEREIRA', 'JOSE CARLOS', 'N', '11976543210', 7011000,
        'RUA DOM PEDRO II', '245', NULL, 'CENTRO', 'GUARULHOS', 3518800, 'SP'),
       (3, '61407392506', 'ANA PAULA OLIVEIRA SILVA', 'ANA PAULA', 'N', '11965432109', 6020010,
        'AVENIDA DOS AUTONOMISTAS', '1800', 'BLOCO B APTO 34', 'VILA YARA', 'OSASCO', 3534401, 'SP'),
       (4, '28374615982', 'JOAO BATISTA FERREIRA', 'JOAO BATISTA', 'N', '11954321098', 9090010,
        'RUA DAS PAINEIRAS', '310', NULL, 'JARDIM', 'SANTO ANDRE', 3547809, 'SP'),
       (5, '90518273695', 'FRANCISCA LIMA DE SOUZA', 'FRANCISCA', 'N', '11943210987', 5407001,
        'RUA CARDEAL ARCOVERDE', '920', 'CASA 2', 'PINHEIROS', 'SAO PAULO', 3550308, 'SP'),
       (6, '21876543000147', 'RESTAURANTE SABOR CASEIRO LTDA', 'SABOR CASEIRO', 'N', '1130854417', 5405000,
        'RUA TEODORO SAMPAIO', '1100', NULL, 'PINHEIROS', 'SAO PAULO', 3550308, 'SP');

-- Counter scale (Toledo protocol, model 2 of the scale driver's list) on the port of the scale
-- simulator (tools/scale-sim --modelo 2 --peso 1,250 --link /tmp/corvanepdv-balanca); the till
-- does not use it until "Usa balança" is switched on.
INSERT INTO bal (balcod, balfabricante, balmodelo, balserie, balpdvcod, balporta, balbalanca, balvelocidade)
VALUES (1, 'TOLEDO', 'PRIX 3 FIT', NULL, 1, '/tmp/corvanepdv-balanca', '2', 2400);

-- Approximate tax burden per NCM (percentages).
INSERT INTO ibpt (codigo, ex, tipo, descricao, nacionalfederal, importadosfederal, estadual, municipal,
                  vigenciainicio, vigenciafim, chave, versao, fonte)
VALUES ('04012010', '', 0, 'Leite UHT integral', 4.20, 7.60, 7.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('04022110', '', 0, 'Leite em pó integral', 4.20, 7.60, 7.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('04032000', '', 0, 'Iogurte', 8.35, 11.10, 12.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('04051000', '', 0, 'Manteiga', 4.20, 7.60, 7.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('04069010', '', 0, 'Queijo de massa filada (mussarela)', 8.35, 11.10, 12.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('04072100', '', 0, 'Ovos frescos de galinha', 4.20, 7.60, 0.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('07133319', '', 0, 'Feijão comum preto', 4.20, 7.60, 7.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('07133399', '', 0, 'Feijão comum, outros', 4.20, 7.60, 7.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('09012100', '', 0, 'Café torrado, não descafeinado', 4.20, 7.60, 7.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('10063021', '', 0, 'Arroz polido, não parboilizado', 4.20, 7.60, 7.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('11010010', '', 0, 'Farinha de trigo', 4.20, 7.60, 7.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('11041200', '', 0, 'Grãos de aveia esmagados ou em flocos', 8.35, 11.10, 12.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('11062000', '', 0, 'Farinha de mandioca', 4.20, 7.60, 7.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('15079011', '', 0, 'Óleo de soja refinado, em recipientes até 5 l', 4.20, 7.60, 7.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('15171000', '', 0, 'Margarina', 8.35, 11.10, 12.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('16024100', '', 0, 'Pernas e pedaços de suíno (presunto)', 8.35, 11.10, 12.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('16041310', '', 0, 'Sardinhas em óleo', 8.35, 11.10, 12.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('16041410', '', 0, 'Atuns em óleo', 8.35, 11.10, 12.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('17019900', '', 0, 'Açúcar de cana', 4.20, 7.60, 7.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('17041000', '', 0, 'Gomas de mascar', 13.45, 17.80, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('18063210', '', 0, 'Chocolate em barras, não recheado', 13.45, 17.80, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('18069000', '', 0, 'Preparações alimentícias com cacau', 13.45, 17.80, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('19021900', '', 0, 'Massas alimentícias não cozidas', 4.20, 7.60, 7.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('19053100', '', 0, 'Bolachas e biscoitos adicionados de edulcorante', 13.45, 17.80, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('19059020', '', 0, 'Bolachas e biscoitos', 8.35, 11.10, 12.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('19059090', '', 0, 'Produtos de padaria', 4.20, 7.60, 7.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('20029090', '', 0, 'Tomates preparados ou conservados (extrato)', 8.35, 11.10, 12.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('20058000', '', 0, 'Milho doce preparado ou conservado', 8.35, 11.10, 12.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('20096100', '', 0, 'Suco de uva', 13.45, 17.80, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('21032010', '', 0, 'Ketchup e outros molhos de tomate', 8.35, 11.10, 12.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('21039011', '', 0, 'Maionese', 8.35, 11.10, 12.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('22011000', '', 0, 'Águas minerais', 18.39, 21.70, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('22021000', '', 0, 'Águas adicionadas de açúcar (refrigerantes)', 18.39, 21.70, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('22030000', '', 0, 'Cervejas de malte', 24.21, 27.40, 20.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('22090000', '', 0, 'Vinagres', 8.35, 11.10, 12.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('25010020', '', 0, 'Sal de mesa', 4.20, 7.60, 7.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('28289011', '', 0, 'Hipoclorito de sódio (água sanitária)', 13.45, 17.80, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('33051000', '', 0, 'Xampus', 14.23, 19.63, 25.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('33061000', '', 0, 'Dentifrícios', 14.23, 19.63, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('33072010', '', 0, 'Desodorantes corporais e antiperspirantes', 14.23, 19.63, 25.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('34011190', '', 0, 'Sabões de toucador', 14.23, 19.63, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('34022000', '', 0, 'Preparações tensoativas para lavagem', 13.45, 17.80, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('38099190', '', 0, 'Preparações de acabamento para têxteis (amaciantes)', 13.45, 17.80, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('39249000', '', 0, 'Artigos de higiene ou de toucador, de plásticos', 13.45, 17.80, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('44029000', '', 0, 'Carvão vegetal', 8.15, 12.60, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('48181000', '', 0, 'Papel higiênico', 13.45, 17.80, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('85061019', '', 0, 'Pilhas alcalinas', 15.70, 21.70, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT'),
       ('85395200', '', 0, 'Lâmpadas de diodos emissores de luz (LED)', 15.70, 21.70, 18.00, 0, '2025-01-01', '2099-12-31', 'DEMO01', '25.1.A', 'IBPT');

-- The till starts free.
INSERT INTO estado (estdes, estdt)
VALUES ('LIVRE', now());
