-- Trigger functions and stored functions of the local database.

-- Every payment is a cash movement of kind VENDA in the receipt's cash session.
CREATE OR REPLACE FUNCTION public.ft_registrar_mv() RETURNS trigger
LANGUAGE plpgsql AS $fn$
DECLARE
    v_pdvnum  varchar(4);
    v_abert   int4;
    v_operad  int4;
BEGIN
    SELECT cuppdvnum, cupabertcod, cupoperadcod
      INTO v_pdvnum, v_abert, v_operad
      FROM public.cupom
     WHERE cupcod = NEW.pagcupcod;

    INSERT INTO public.mv (mvcod, mvpdvcod, mvpdvnum, mvabertcod, mvcadhorario, mvtipo, mvvalor,
                           mvoperadcod, mvpagcod, mvfincod, mvfindes, mvfintipo, mvfinindice,
                           mvcobcod, mvcobdes, mvplpgcod, mvplpgdes, mvplpgcondicao,
                           mvcanchorario, mvcancfiscalcod)
    VALUES (nextval('public.mv_mvcod_seq'), NEW.pagpdvcod, v_pdvnum, v_abert,
            coalesce(NEW.pagcadhorario, localtimestamp), 'VENDA', NEW.pagvalor,
            v_operad, NEW.pagcod, NEW.pagfincod, NEW.pagfindes, NEW.pagfintipo, NEW.pagfinindice,
            NEW.pagcobcod, NEW.pagcobdes, NEW.pagplpgcod, NEW.pagplpgdes, NEW.pagplpgcondicao,
            NEW.pagcanchorario, NEW.pagcancfiscalcod);
    RETURN NULL;
END
$fn$;

-- A cancelled payment cancels its cash movements.
CREATE OR REPLACE FUNCTION public.ft_cancelar_pag() RETURNS trigger
LANGUAGE plpgsql AS $fn$
BEGIN
    IF NEW.pagcanchorario IS NOT NULL AND NEW.pagcanchorario IS DISTINCT FROM OLD.pagcanchorario THEN
        UPDATE public.mv
           SET mvcanchorario = NEW.pagcanchorario,
               mvcancfiscalcod = NEW.pagcancfiscalcod
         WHERE mvpagcod = NEW.pagcod
           AND mvcanchorario IS NULL;
    END IF;
    RETURN NULL;
END
$fn$;

-- A cancelled receipt cancels its payments (and through them their cash movements).
CREATE OR REPLACE FUNCTION public.ft_cancelar_cupom() RETURNS trigger
LANGUAGE plpgsql AS $fn$
BEGIN
    IF NEW.cupcanchorario IS NOT NULL AND NEW.cupcanchorario IS DISTINCT FROM OLD.cupcanchorario THEN
        UPDATE public.pag
           SET pagcanchorario = NEW.cupcanchorario,
               pagcancfiscalcod = NEW.cupcancfiscalcod
         WHERE pagcupcod = NEW.cupcod
           AND pagcanchorario IS NULL;
    END IF;
    RETURN NULL;
END
$fn$;

-- Spreads the discount on the total over the receipt's lines that are not cancelled, so that
-- the sum over lines of round(itemvlven * itemqt, 2) equals cuptotal cut to the cent (the
-- fiscal document's total must equal the amount paid). itemvltab keeps the list price;
-- itemvlven and itemvltotal are lowered, never raised above the price sold.
-- Each line first takes its share in proportion to its amount, lines with the largest
-- quantities first (their unit price moves the amount in the coarsest steps). What is left is
-- settled line by line, then by trading price steps between two lines. When the quantities'
-- steps make the exact cent unreachable, the lines end at the closest total below it (never
-- above what was paid) and a warning says so.
-- Running it again changes nothing. Returns the number of lines changed.
CREATE OR REPLACE FUNCTION public.f_ratear_desconto(p_cupcod int4) RETURNS int4
LANGUAGE plpgsql AS $fn$
DECLARE
    v_total   numeric;
    v_target  numeric;
    v_sum     numeric := 0;
    ids       int4[] := '{}';
    qts       numeric[] := '{}';
    vens      numeric[] := '{}';
    amts      numeric[] := '{}';
    new_v     numeric[] := '{}';
    new_a     numeric[] := '{}';
    r         record;
    n         int;
    i         int;
    j         int;
    k         int;
    rem       numeric;
    base      numeric;
    t         numeric;
    vj        numeric;
    aj        numeric;
    vi        numeric;
    ai        numeric;
    changed   int := 0;
BEGIN
    SELECT coalesce(cuptotal, 0)
      INTO v_total
      FROM public.cupom
     WHERE cupcod = p_cupcod
       FOR UPDATE;
    IF NOT FOUND THEN
        RETURN 0;
    END IF;
    v_target := greatest(trunc(v_total, 2), 0);

    FOR r IN
        SELECT itemcod, itemqt, itemvlven
          FROM public.item
         WHERE itemcupcod = p_cupcod
           AND itemcanchorario IS NULL
           AND itemqt > 0
           AND coalesce(itemvlven, 0) > 0
         ORDER BY itemqt DESC, itemseq
           FOR UPDATE
    LOOP
        ids  := ids || r.itemcod;
        qts  := qts || r.itemqt;
        vens := vens || r.itemvlven;
        amts := amts || round(r.itemvlven * r.itemqt, 2);
        v_sum := v_sum + round(r.itemvlven * r.itemqt, 2);
    END LOOP;
    n := coalesce(array_length(ids, 1), 0);
    IF n = 0 OR v_sum <= v_target THEN
        RETURN 0;   -- nothing to spread, or already spread
    END IF;

    -- Proportional shares.
    rem := v_target;
    base := v_sum;
    FOR i IN 1 .. n LOOP
        IF i = n THEN
            t := rem;
        ELSE
            t := round(amts[i] * rem / base, 2);
        END IF;
        new_v[i] := public.f_preco_para_valor(vens[i], qts[i], least(greatest(t, 0), amts[i]));
        new_a[i] := round(new_v[i] * qts[i], 2);
        rem := rem - new_a[i];
        base := base - amts[i];
    END LOOP;

    -- Above the target: lower lines (finest steps first) until the total is not above it.
    i := n;
    WHILE rem < 0 AND i >= 1 LOOP
        new_v[i] := public.f_preco_ate_valor(vens[i], qts[i], new_a[i] + rem);
        rem := rem + new_a[i] - round(new_v[i] * qts[i], 2);
        new_a[i] := round(new_v[i] * qts[i], 2);
        i := i - 1;
    END LOOP;

    -- Below the target: raise lines back towards their sold amount.
    i := n;
    WHILE rem > 0 AND i >= 1 LOOP
        vi := public.f_preco_ate_valor(vens[i], qts[i], least(new_a[i] + rem, amts[i]));
        ai := round(vi * qts[i], 2);
        IF ai > new_a[i] THEN
            rem := rem - (ai - new_a[i]);
            new_v[i] := vi;
            new_a[i] := ai;
        END IF;
        i := i - 1;
    END LOOP;

    -- Still short: lower one line by a few steps and let another absorb the difference exactly.
    IF rem > 0 AND n > 1 THEN
        <<pairs>>
        FOR j IN 1 .. n LOOP
            FOR k IN 1 .. 8 LOOP
                vj := new_v[j] - k * 0.0001;
                EXIT WHEN vj < 0;
                aj := round(vj * qts[j], 2);
                CONTINUE WHEN aj = new_a[j];
                FOR i IN 1 .. n LOOP
                    CONTINUE WHEN i = j;
                    t := new_a[i] + rem + (new_a[j] - aj);
                    CONTINUE WHEN t > amts[i];
                    vi := public.f_preco_ate_valor(vens[i], qts[i], t);
                    ai := round(vi * qts[i], 2);
                    IF ai = t THEN
                        new_v[j] := vj;
                        new_a[j] := aj;
                        new_v[i] := vi;
                        new_a[i] := ai;
                        rem := 0;
                        EXIT pairs;
                    END IF;
                END LOOP;
            END LOOP;
        END LOOP;
    END IF;
    IF rem <> 0 THEN
        RAISE WARNING 'f_ratear_desconto(%): as linhas somam % para um total de %', p_cupcod, v_target - rem, v_target;
    END IF;

    FOR i IN 1 .. n LOOP
        IF new_v[i] <> vens[i] THEN
            UPDATE public.item
               SET itemvlven = new_v[i],
                   itemvltotal = new_a[i]
             WHERE itemcod = ids[i];
            changed := changed + 1;
        END IF;
    END LOOP;
    RETURN changed;
END
$fn$;

-- Highest unit price (4 decimals, at most p_max) whose amount round(price * qty, 2) is not
-- above p_target.
CREATE OR REPLACE FUNCTION public.f_preco_ate_valor(p_max numeric, p_qt numeric, p_target numeric)
RETURNS numeric
LANGUAGE plpgsql IMMUTABLE AS $fn$
DECLARE
    v numeric;
BEGIN
    IF p_target <= 0 THEN
        RETURN 0;
    END IF;
    v := least(floor((p_target + 0.005) / p_qt * 10000) / 10000, p_max);
    WHILE v > 0 AND round(v * p_qt, 2) > p_target LOOP
        v := v - 0.0001;
    END LOOP;
    RETURN greatest(v, 0);
END
$fn$;

-- Unit price (4 decimals, at most p_max) whose amount round(price * qty, 2) is p_target, the
-- one nearest target / qty; the highest one below it when the quantity's steps skip that cent.
CREATE OR REPLACE FUNCTION public.f_preco_para_valor(p_max numeric, p_qt numeric, p_target numeric)
RETURNS numeric
LANGUAGE plpgsql IMMUTABLE AS $fn$
DECLARE
    v numeric;
BEGIN
    IF p_target >= round(p_max * p_qt, 2) THEN
        RETURN p_max;
    END IF;
    IF p_target <= 0 THEN
        RETURN 0;
    END IF;
    v := round(p_target / p_qt, 4);
    IF v > p_max OR round(v * p_qt, 2) <> p_target THEN
        v := public.f_preco_ate_valor(p_max, p_qt, p_target);
    END IF;
    RETURN greatest(v, 0);
END
$fn$;
