-- Sales history for the benchmarks, on a fresh copy of the demo shop (tools/db-install --demo):
-- one cash session a day for three years ending yesterday, 110 000 closed receipts of 1 to 30
-- lines of the demo products (about 1.3 million lines, small receipts more frequent), each paid
-- once (cash, debit, credit or PIX) with its cash movement; about 0.5 % of the receipts and 1 %
-- of the lines cancelled. Deterministic (fixed seed).
--
--   psql -v ON_ERROR_STOP=1 [-v cupons=N] [-v dias=N] -d BANCO -f bench/gerar-historico.sql

\set ON_ERROR_STOP on
\if :{?cupons}
\else
\set cupons 110000
\endif
\if :{?dias}
\else
\set dias 1095
\endif

SET work_mem = '256MB';
SET maintenance_work_mem = '256MB';
SET synchronous_commit = off;

BEGIN;

DO $$
BEGIN
    IF EXISTS (SELECT 1 FROM public.cupom) OR EXISTS (SELECT 1 FROM public.item) THEN
        RAISE EXCEPTION 'o banco já tem cupons: o histórico só é gerado num banco de demonstração novo';
    END IF;
    IF NOT EXISTS (SELECT 1 FROM public.pro WHERE prosta = 'A' AND protribcod IS NOT NULL) THEN
        RAISE EXCEPTION 'o banco não tem os produtos da loja de demonstração';
    END IF;
END
$$;

-- Movements are written below with what the payment trigger would write, in one statement.
SET LOCAL session_replication_role = replica;

SELECT setseed(0.4242) AS semente \gset

SELECT (SELECT usucod FROM public.usu WHERE usuusuario = 'CAIXA') AS operador,
       (SELECT usucod FROM public.usu WHERE usuusuario = 'FISCAL') AS fiscal,
       (SELECT pdvcod FROM public.pdv LIMIT 1) AS pdv,
       (SELECT pdvnum FROM public.pdv LIMIT 1) AS pdvnum,
       (SELECT pdvopnfnf FROM public.pdv LIMIT 1) AS opnf,
       (SELECT empcod FROM public.emp LIMIT 1) AS loja
\gset

-- Keys follow the sequences, in time order.
SELECT nextval('public.abertura_abertcod_seq') - 1 AS base_abert,
       nextval('public.cupom_cupcod_seq') - 1 AS base_cup,
       nextval('public.pag_pagcod_seq') - 1 AS base_pag,
       (SELECT empcnpj FROM public.emp LIMIT 1) AS cnpj
\gset
SELECT setval('public.abertura_abertcod_seq', :base_abert + :dias) AS seq_abert,
       setval('public.cupom_cupcod_seq', :base_cup + :cupons) AS seq_cup,
       setval('public.pag_pagcod_seq', :base_pag + :cupons) AS seq_pag
\gset

-- Cash sessions, one a day from 07:50 to 20:10.
CREATE TEMP TABLE h_dia ON COMMIT DROP AS
SELECT d AS dia, (:base_abert + d + 1)::int4 AS abertcod, (current_date - :dias + d)::timestamp AS data
  FROM generate_series(0, :dias - 1) AS d;

INSERT INTO public.abertura (abertcod, abertpdvcod, abertpdvnum, abertinihorario, abertinifiscalcod,
                             abertoperadcod, abertfimhorario, abertfimfiscalcod)
SELECT abertcod, :pdv, :'pdvnum', data + time '07:50', :fiscal, :operador, data + time '20:10', :fiscal
  FROM h_dia;

-- Receipts spread evenly over the sessions, 08:00 to 20:00; 1 + 30 r^1.6 lines (mean ~12.5).
CREATE TEMP TABLE h_cup ON COMMIT DROP AS
SELECT g,
       (:base_cup + g)::int4 AS cupcod,
       d.abertcod,
       d.data + time '08:00' + (pos - floor(pos)) * interval '12 hours' AS ini,
       least(30, 1 + floor(30 * random() ^ 1.6))::int AS linhas,
       CASE WHEN r < 0.45 THEN 1 WHEN r < 0.70 THEN 4 WHEN r < 0.90 THEN 3 ELSE 7 END AS fincod,
       random() < 0.005 AS cancelado
  FROM (SELECT g, (g - 1)::float8 * :dias / :cupons AS pos, random() AS r
          FROM generate_series(1, :cupons) AS g) AS s
  JOIN h_dia AS d ON d.dia = floor(s.pos)::int;

-- Products as the till sells them: active, with their tax rule.
CREATE TEMP TABLE h_pro ON COMMIT DROP AS
SELECT row_number() OVER (ORDER BY p.procod)::int AS k, p.*, t.*
  FROM public.pro AS p
  JOIN public.trib AS t ON t.tribcod = p.protribcod
 WHERE p.prosta = 'A';
SELECT count(*) AS produtos FROM h_pro \gset

CREATE TEMP TABLE h_sorteio ON COMMIT DROP AS
SELECT c.cupcod, c.ini, s.seq,
       1 + floor(random() * :produtos)::int AS k,
       random() AS rq,
       s.seq > 1 AND random() < 0.01 AS cancelado
  FROM h_cup AS c, generate_series(1, c.linhas) AS s(seq);

-- Quantities: weighed products 0.100 to 2.000 kg (scale labels), others mostly 1.
CREATE TEMP TABLE h_linha ON COMMIT DROP AS
SELECT t.*,
       CASE WHEN t.tribpercredbcicms > 0 THEN round(t.tribpercredbcicms * t.total / 100, 4)
            WHEN t.tribicms > 0 THEN t.total ELSE 0 END AS bc
  FROM (SELECT q.*, round(q.qt * q.provl, 4) AS total
          FROM (SELECT s.cupcod, s.seq, s.cancelado, s.ini + s.seq * interval '4 seconds' AS cad, p.*,
                       CASE WHEN p.probalanca = 'S' THEN round((0.1 + s.rq * 1.9)::numeric, 3)
                            WHEN s.rq < 0.80 THEN 1 WHEN s.rq < 0.93 THEN 2 WHEN s.rq < 0.98 THEN 3 ELSE 6
                       END AS qt
                  FROM h_sorteio AS s
                  JOIN h_pro AS p USING (k)) AS q) AS t;

SELECT empaliqpis AS aliqpis, empaliqcofins AS aliqcofins FROM public.emp LIMIT 1 \gset

INSERT INTO public.item (itemlojacod, itempdvcod, itemopnfcod, itemcupcod, itemcadhorario, itemseq, itemcodbar,
                         itemprocod, itemproembcod, itemtipoemb, itemprodes, itemprodesreduzida, itemproemb, itemproun,
                         itempromult, itemqt, itemvltab, itemvlven, itemvltotal, itemncm, itemtribcfopcod,
                         itemtribcsosncod, itemtribpercredbcicms, itemtribbcicms, itemtribaliqicms, itemtribvlicms,
                         itemtribvloutros, itemtribcst, itemcanchorario, itemcancfiscalcod, itemtribcstpiscofinscod,
                         itemtribaliqpis, itemtribaliqcofins, itemtribvlpis, itemtribvlcofins)
SELECT :loja, :pdv, :opnf, l.cupcod, l.cad, l.seq,
       CASE WHEN l.probalanca = 'S'
            THEN '2' || lpad(l.procod::text, 4, '0') || '00' || lpad(round(l.total * 100)::text, 5, '0') || '0'
            WHEN length(trim(l.procodbar)) < 13 THEN '' ELSE l.procodbar END,
       l.procod, l.proembcod, l.protipoemb,
       left(l.prodes || CASE WHEN l.probalanca = 'S'
                             THEN ' ' || replace(to_char(l.qt, 'FM999990.000'), '.', ',') || l.proun || ' x '
                                  || replace(to_char(l.provl, 'FM999990.00'), '.', ',')
                             ELSE '' END, 120),
       left(l.prodesreduzida, 30), l.proemb, l.proun, l.promult, l.qt, l.provl, l.provl, l.total, l.proncm,
       l.tribcfopcod, l.tribcsosncod, l.tribpercredbcicms, l.bc, l.tribicms, round(l.tribicms * l.bc / 100, 4), 0,
       l.tribcst,
       CASE WHEN l.cancelado THEN l.cad + interval '1 minute' END,
       CASE WHEN l.cancelado THEN :fiscal END,
       l.procstpiscofinscod,
       CASE WHEN l.procstpiscofinscod = '01' THEN :aliqpis END,
       CASE WHEN l.procstpiscofinscod = '01' THEN :aliqcofins END,
       CASE WHEN l.procstpiscofinscod = '01' THEN round(:aliqpis * l.bc / 100, 2) ELSE 0 END,
       CASE WHEN l.procstpiscofinscod = '01' THEN round(:aliqcofins * l.bc / 100, 2) ELSE 0 END
  FROM h_linha AS l
 ORDER BY l.cupcod, l.seq;

-- Totals of the lines not cancelled; cash paid rounded up to 5.
CREATE TEMP TABLE h_total ON COMMIT DROP AS
SELECT c.*, t.total,
       CASE WHEN c.fincod = 1 THEN ceil(t.total / 5) * 5 ELSE t.total END AS pago,
       c.ini + c.linhas * interval '4 seconds' + interval '40 seconds' AS fim
  FROM h_cup AS c
  JOIN (SELECT cupcod, sum(CASE WHEN cancelado THEN 0 ELSE round(total, 2) END) AS total
          FROM h_linha GROUP BY cupcod) AS t USING (cupcod);

INSERT INTO public.cupom (cupcod, cuplojacod, cuppdvcod, cupnum, cupserie, cupsta, cupopnfcod, cupoperadcod,
                          cupinihorario, cupclicod, cupclicnpjcpf, cupclides, cupclifan, cupclirua, cupnotalegal,
                          cuptotalhorario, cupfimhorario, cupcanchorario, cupcancfiscalcod, cuptotal, cuppago,
                          cuptroco, cupdesc, cuppdvnum, cupabertcod, cupprochorario, cupsefazchave,
                          cupsefazsituacao, cupsefazhorario, cupvendcod)
SELECT cupcod, :loja, :pdv, g, 1, CASE WHEN cancelado THEN 'CANCELADO' ELSE 'FECHADO' END, :opnf, :operador,
       ini, 0, 'NAO OBTIDO', 'NAO OBTIDO', 'NAO OBTIDO', 'NAO OBTIDO', 'N',
       fim - interval '30 seconds', fim, CASE WHEN cancelado THEN fim + interval '2 minutes' END,
       CASE WHEN cancelado THEN :fiscal END, total, pago, pago - total, 0, :'pdvnum', abertcod, fim,
       '35' || to_char(ini, 'YYMM') || lpad(regexp_replace(:'cnpj', '[^0-9]', '', 'g'), 14, '0') || '65001'
           || lpad(g::text, 9, '0') || '1' || lpad((g * 7919 % 99999999)::text, 8, '0') || (g % 10)::text,
       CASE WHEN cancelado THEN 'CANCELADO' ELSE 'AUTORIZADO' END, fim + interval '2 seconds', 0
  FROM h_total
 ORDER BY cupcod;

CREATE TEMP TABLE h_pag ON COMMIT DROP AS
SELECT (:base_pag + t.g)::int4 AS pagcod, t.*, f.findes, f.fintipo, f.finindice, b.cobcod, b.cobdes,
       pl.plpgcod, pl.plpgdes, pl.plpgcondicao
  FROM h_total AS t
  JOIN public.fin AS f ON f.fincod = t.fincod
  JOIN public.cob AS b ON b.cobfincod = f.fincod
  JOIN public.plpg AS pl ON pl.plpgcod = 1;

INSERT INTO public.pag (pagcod, paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagcadhorario, pagseq, pagvalor,
                        pagpago, pagtroco, pagfincod, pagfindes, pagfintipo, pagfinindice, pagcobcod, pagcobdes,
                        pagplpgcod, pagplpgdes, pagplpgcondicao, pagcanchorario, pagcancfiscalcod, pagtotalcup,
                        pagpagocup)
SELECT pagcod, :loja, :pdv, :opnf, cupcod, fim - interval '20 seconds', 1, total, pago, pago - total, fincod,
       findes, fintipo, finindice, cobcod, cobdes, plpgcod, plpgdes, plpgcondicao,
       CASE WHEN cancelado THEN fim + interval '2 minutes' END, CASE WHEN cancelado THEN :fiscal END, total, pago
  FROM h_pag
 ORDER BY pagcod;

-- Cash movements in time order: the opening float of each session and the sale movement of each
-- payment (what ft_registrar_mv writes), settled when the session closed.
INSERT INTO public.mv (mvpdvcod, mvpdvnum, mvabertcod, mvcadhorario, mvtipo, mvvalor, mvoperadcod, mvfiscalcod,
                       mvpagcod, mvfincod, mvfindes, mvfintipo, mvfinindice, mvcobcod, mvcobdes, mvplpgcod,
                       mvplpgdes, mvplpgcondicao, mvobs, mvcanchorario, mvcancfiscalcod, mvdtacerto,
                       mvacertofiscalcod)
SELECT * FROM (
    SELECT :pdv, :'pdvnum', abertcod, data + time '07:51' AS cad, 'ABERTURA', 100::numeric, :operador, :fiscal,
           NULL::int4, NULL::int4, NULL, NULL, NULL, NULL::int4, NULL, NULL::int4, NULL, NULL, 'TROCO',
           NULL::timestamp, NULL::int4, data + time '20:15', :fiscal
      FROM h_dia
    UNION ALL
    SELECT :pdv, :'pdvnum', p.abertcod, p.fim - interval '20 seconds', 'VENDA', p.total, :operador, NULL,
           p.pagcod, p.fincod, p.findes, p.fintipo, p.finindice, p.cobcod, p.cobdes, p.plpgcod, p.plpgdes,
           p.plpgcondicao, NULL, CASE WHEN p.cancelado THEN p.fim + interval '2 minutes' END,
           CASE WHEN p.cancelado THEN :fiscal END, d.data + time '20:15', :fiscal
      FROM h_pag AS p
      JOIN h_dia AS d USING (abertcod)) AS m
 ORDER BY cad;

-- Document numbers go on after the history.
UPDATE public.pdv SET pdvseqnf = :cupons, pdvserienf = 1;

COMMIT;

VACUUM (ANALYZE) public.abertura, public.cupom, public.item, public.pag, public.mv, public.pdv;

SELECT (SELECT count(*) FROM public.cupom) AS cupons, (SELECT count(*) FROM public.item) AS linhas,
       (SELECT count(*) FROM public.pag) AS pagamentos, (SELECT count(*) FROM public.mv) AS movimentos;
