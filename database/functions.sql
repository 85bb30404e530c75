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

-- Spreads the discount on the receipt's total over its lines that are not cancelled, so that
-- the sum over lines of round(itemvlven * itemqt, 2) equals cuptotal to the cent (the fiscal
-- document's total must equal the amount paid). itemvltab keeps the list price; itemvlven and
-- itemvltotal are lowered. Each line takes a share of the remaining discount in proportion to
-- its amount; lines with the largest quantities go first, because their unit price moves the
-- amount in the coarsest steps, and the finest line absorbs the last cent. Running it again
-- changes nothing. Returns the number of lines changed.
CREATE OR REPLACE FUNCTION public.f_ratear_desconto(p_cupcod int4) RETURNS int4
LANGUAGE plpgsql AS $fn$
DECLARE
    v_desc    numeric;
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
    rem       numeric;
    base      numeric;
    t         numeric;
    changed   int := 0;
BEGIN
    SELECT coalesce(cupdesc, 0), coalesce(cuptotal, 0)
      INTO v_desc, v_total
      FROM public.cupom
     WHERE cupcod = p_cupcod
       FOR UPDATE;
    IF NOT FOUND OR v_desc <= 0 THEN
        RETURN 0;
    END IF;
    v_target := greatest(round(v_total, 2), 0);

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

    -- The last line could not reach its amount exactly (a coarse quantity, or clamped):
    -- move what is left to the lines with the finest steps.
    i := n;
    WHILE rem <> 0 AND i >= 1 LOOP
        t := least(greatest(new_a[i] + rem, 0), amts[i]);
        IF t <> new_a[i] THEN
            new_v[i] := public.f_preco_para_valor(vens[i], qts[i], t);
            rem := rem + new_a[i] - round(new_v[i] * qts[i], 2);
            new_a[i] := round(new_v[i] * qts[i], 2);
        END IF;
        i := i - 1;
    END LOOP;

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

-- Unit price (4 decimals, at most p_max) whose amount round(price * qty, 2) is p_target,
-- or the closest one when the quantity's steps skip that cent.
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
    IF round(v * p_qt, 2) <> p_target THEN
        -- Large quantity: the lowest price whose amount still rounds to the target, if any.
        v := ceil((p_target - 0.005) / p_qt * 10000) / 10000;
        IF round(v * p_qt, 2) <> p_target THEN
            v := round(p_target / p_qt, 4);
        END IF;
    END IF;
    RETURN least(greatest(v, 0), p_max);
END
$fn$;
