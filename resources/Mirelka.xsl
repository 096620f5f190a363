<?xml version="1.0" encoding="UTF-8"?>
<!-- The HTML report of Mirelka: the report data document (Document with reportdate,
     filesGrad, files1, files2, PressGrad, PressAn, s1, rezTable and trace) as a printable page
     of a laboratory's calculation record, one A4 page for a normal day. The calculation's
     warnings (trace/warnings/warning) stand on top of the page, above the results. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-system="about:legacy-compat"/>

  <!-- The file name of a full path: the text after its last separator. -->
  <xsl:template name="file-name">
    <xsl:param name="path"/>
    <xsl:choose>
      <xsl:when test="contains($path, '/')">
        <xsl:call-template name="file-name">
          <xsl:with-param name="path" select="substring-after($path, '/')"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:when test="contains($path, '\')">
        <xsl:call-template name="file-name">
          <xsl:with-param name="path" select="substring-after($path, '\')"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$path"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="file-list">
    <xsl:param name="title"/>
    <xsl:param name="files"/>
    <xsl:if test="$files/onefile">
      <h3><xsl:value-of select="$title"/></h3>
      <table class="files">
        <thead><tr><th class="n">№</th><th>Файл</th><th>Проба</th></tr></thead>
        <tbody>
          <xsl:for-each select="$files/onefile">
            <tr>
              <td class="n"><xsl:value-of select="position()"/></td>
              <td class="file" title="{filename}">
                <xsl:call-template name="file-name">
                  <xsl:with-param name="path" select="filename"/>
                </xsl:call-template>
                <xsl:if test="complete = 'false'">
                  <span class="incomplete"> (прочитан не полностью)</span>
                </xsl:if>
              </td>
              <td><xsl:value-of select="proba"/></td>
            </tr>
          </xsl:for-each>
        </tbody>
      </table>
    </xsl:if>
  </xsl:template>

  <xsl:template match="/Document">
    <html lang="ru">
      <head>
        <title>Расчёт концентраций углеводородов от <xsl:value-of select="reportdate"/></title>
        <style>
          @page { size: A4; margin: 16mm 15mm 18mm 20mm; }
          html { background: #f2f2ee; }
          body { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; font-size: 10.5pt;
                 color: #111; max-width: 180mm; margin: 12px auto; padding: 14mm 15mm 16mm 18mm;
                 background: #fff; box-shadow: 0 1px 6px rgba(0,0,0,.18); }
          header { border-bottom: 2px solid #1f5f9f; padding-bottom: 6px; margin-bottom: 10px; }
          h1 { font-size: 15pt; margin: 0 0 4px 0; color: #1f3f6f; }
          .method { font-size: 10.5pt; margin: 0; }
          .date { float: right; font-size: 10pt; color: #333; margin-top: 2px; }
          h2 { font-size: 11.5pt; margin: 14px 0 6px 0; color: #1f3f6f; border-bottom: 1px solid #c8d4e3; padding-bottom: 2px; }
          h3 { font-size: 10.5pt; margin: 10px 0 4px 0; }
          table { border-collapse: collapse; width: 100%; }
          th, td { border: 1px solid #9aa7b5; padding: 3px 6px; text-align: left; vertical-align: top; }
          th { background: #e8eef5; font-weight: bold; }
          td.n, th.n { width: 2.2em; text-align: right; }
          table.files { table-layout: fixed; }
          table.files th:nth-child(2) { width: 42%; }
          td.file { font-family: "DejaVu Sans Mono", monospace; font-size: 9.5pt; overflow-wrap: anywhere; }
          table.conditions td:first-child { width: 62%; background: #f7f9fb; }
          table.results td.value { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
          table.results tr.sum td { font-weight: bold; background: #f7f9fb; }
          .empty { color: #666; font-style: italic; }
          .note { font-size: 9pt; color: #333; margin-top: 6px; }
          .signatures { margin-top: 26px; display: table; width: 100%; }
          .signatures div { display: table-row; }
          .signatures span { display: table-cell; padding-top: 16px; }
          .line { border-bottom: 1px solid #111; width: 45%; }
          section.trace { margin-top: 24px; font-size: 8pt; color: #222; }
          section.trace h2 { font-size: 10pt; }
          section.trace h3 { font-size: 8.5pt; margin: 8px 0 3px 0; }
          section.trace th, section.trace td { padding: 1px 4px; }
          section.trace td.k { width: 34%; background: #f7f9fb; }
          section.trace .hash, section.trace .path { font-family: "DejaVu Sans Mono", monospace; font-size: 7.5pt;
                                                    overflow-wrap: anywhere; }
          section.trace table.file { margin-bottom: 4px; }
          .incomplete, .unusual-pressure { color: #b00000; font-weight: bold; }
          section.warnings { border: 1px solid #b00000; border-left: 5px solid #b00000; background: #fff3f3;
                             color: #b00000; padding: 4px 8px; margin: 0 0 10px 0; }
          section.warnings p.warnings-title { font-weight: bold; margin: 0 0 2px 0; }
          section.warnings ul { margin: 0; padding-left: 1.4em; }
          section.warnings li { font-weight: bold; }
          @media print { html { background: none; } body { box-shadow: none; margin: 0; padding: 0; max-width: none; } }
        </style>
      </head>
      <body>
        <header>
          <span class="date">Дата отчёта: <xsl:value-of select="reportdate"/></span>
          <h1>Содержание углеводородов в воздухе</h1>
          <p class="method">Расчёт по методике ПНД Ф 13.1:2:3.25-99 (газовая хроматография)</p>
        </header>

        <xsl:if test="trace/warnings/warning">
          <section class="warnings">
            <p class="warnings-title">Предупреждения:</p>
            <ul>
              <xsl:for-each select="trace/warnings/warning">
                <li class="{kind}"><xsl:value-of select="text"/></li>
              </xsl:for-each>
            </ul>
          </section>
        </xsl:if>

        <h2>Условия измерений</h2>
        <table class="conditions">
          <tr><td>Приведение к нормальным условиям</td><td><xsl:value-of select="s1"/></td></tr>
          <tr><td>Давление при градуировке, мм рт. ст.</td><td><xsl:value-of select="PressGrad"/><xsl:apply-templates select="trace/pressureGrad/outsideUsual"/></td></tr>
          <tr><td>Давление при анализе, мм рт. ст.</td><td><xsl:value-of select="PressAn"/><xsl:apply-templates select="trace/pressureAn/outsideUsual"/></td></tr>
        </table>

        <xsl:if test="filesGrad or files1 or files2">
          <h2>Хроматограммы</h2>
          <xsl:call-template name="file-list">
            <xsl:with-param name="title">Градуировочные хроматограммы</xsl:with-param>
            <xsl:with-param name="files" select="filesGrad"/>
          </xsl:call-template>
          <xsl:call-template name="file-list">
            <xsl:with-param name="title">Хроматограммы пробы без патрона</xsl:with-param>
            <xsl:with-param name="files" select="files1"/>
          </xsl:call-template>
          <xsl:call-template name="file-list">
            <xsl:with-param name="title">Хроматограммы пробы с патроном</xsl:with-param>
            <xsl:with-param name="files" select="files2"/>
          </xsl:call-template>
        </xsl:if>

        <h2>Результаты</h2>
        <xsl:choose>
          <xsl:when test="rezTable/row">
            <table class="results">
              <thead><tr><th class="n">№</th><th>Компонент</th><th>Массовая концентрация, мг/м³</th></tr></thead>
              <tbody>
                <xsl:for-each select="rezTable/row">
                  <tr>
                    <xsl:if test="comp = 'предельные углеводороды' or comp = 'непредельные углеводороды'">
                      <xsl:attribute name="class">sum</xsl:attribute>
                    </xsl:if>
                    <td class="n"><xsl:value-of select="position()"/></td>
                    <td><xsl:value-of select="comp"/></td>
                    <td class="value"><xsl:value-of select="substring-before(concat(conc, ' мг/м3'), ' мг/м3')"/></td>
                  </tr>
                </xsl:for-each>
              </tbody>
            </table>
            <p class="note">Значения приведены с относительной погрешностью ±23 %.</p>
          </xsl:when>
          <xsl:otherwise>
            <p class="empty">Результатов нет: добавьте градуировочные хроматограммы и хроматограммы пробы и укажите давления.</p>
          </xsl:otherwise>
        </xsl:choose>

        <div class="signatures">
          <div><span>Анализ выполнил</span><span class="line"></span></div>
          <div><span>Проверил</span><span class="line"></span></div>
        </div>

        <xsl:apply-templates select="trace"/>
      </body>
    </html>
  </xsl:template>
  <!-- The mark of a pressure outside the usual bounds (a likely typing error), from the
       traceability part, beside the pressure as typed: a span of its own (its text begins
       with the space that parts it from the pressure), so the pressure's text stays as it is. -->
  <xsl:template match="outsideUsual">
    <span class="unusual-pressure"><xsl:text> (вне </xsl:text><xsl:value-of select="low"/>–<xsl:value-of select="high"/><xsl:text> мм рт. ст.)</xsl:text></span>
  </xsl:template>

  <!-- What the figures came from: the program, the calibration, the component table and
       every chromatogram with its SHA-256, so the report can be checked against its raw data
       (mirelka-cli verify). -->
  <xsl:template match="trace">
    <section class="trace">
      <h2>Сведения для прослеживаемости</h2>
      <table>
        <tr><td class="k">Программа</td><td><xsl:value-of select="program"/>&#160;<xsl:value-of select="version"/></td></tr>
        <tr><td class="k">Отчёт составлен</td><td><xsl:value-of select="translate(made, 'T', ' ')"/><xsl:if test="madeBy != ''"> (<xsl:value-of select="madeBy"/>)</xsl:if></td></tr>
        <xsl:if test="form">
          <tr><td class="k">Форма отчёта (<xsl:value-of select="form/kind"/>), SHA-256</td><td class="hash"><xsl:value-of select="form/sha256"/></td></tr>
        </xsl:if>
        <tr><td class="k">Режим</td><td><xsl:value-of select="mode"/> (<xsl:choose><xsl:when test="mode = '1'">атмосферный воздух</xsl:when><xsl:otherwise>воздух рабочей зоны</xsl:otherwise></xsl:choose>)</td></tr>
        <tr><td class="k">Давление при градуировке: введено / принято</td><td><xsl:value-of select="pressureGrad/typed"/> / <xsl:value-of select="pressureGrad/used"/><xsl:apply-templates select="pressureGrad/outsideUsual"/></td></tr>
        <tr><td class="k">Давление при анализе: введено / принято</td><td><xsl:value-of select="pressureAn/typed"/> / <xsl:value-of select="pressureAn/used"/><xsl:apply-templates select="pressureAn/outsideUsual"/></td></tr>
        <tr><td class="k">Градуировка</td><td><xsl:value-of select="calibration/convergence"/>; K = <xsl:value-of select="calibration/K"/>; разброс <xsl:value-of select="calibration/spread"/> %</td></tr>
        <xsl:if test="warnings">
          <tr><td class="k">Предупреждения: допуск даты градуировки, сут; порог идентификации, %</td><td><xsl:value-of select="warnings/calibrationAgeDays"/>; <xsl:value-of select="warnings/identificationThreshold"/></td></tr>
          <xsl:for-each select="warnings/warning">
            <tr class="incomplete"><td class="k">Предупреждение (<xsl:value-of select="kind"/>)</td><td><xsl:value-of select="text"/></td></tr>
          </xsl:for-each>
        </xsl:if>
      </table>
      <xsl:if test="calibration/file">
        <h3>K метана градуировочных хроматограмм</h3>
        <table>
          <xsl:for-each select="calibration/file">
            <tr><td class="path"><xsl:value-of select="path"/></td><td><xsl:value-of select="K"/></td></tr>
          </xsl:for-each>
        </table>
      </xsl:if>
      <h3>Таблица компонентов</h3>
      <table>
        <tr><td class="k">Файл</td><td class="path"><xsl:value-of select="componentTable/path"/></td></tr>
        <tr><td class="k">SHA-256</td><td class="hash"><xsl:value-of select="componentTable/sha256"/></td></tr>
        <tr><td class="k">Размер, байт</td><td><xsl:value-of select="componentTable/size"/></td></tr>
      </table>
      <table>
        <thead><tr><th>№</th><th>Компонент</th><th>K</th><th>Группа</th><th>Подпись</th><th>%</th></tr></thead>
        <tbody>
          <xsl:for-each select="componentTable/row">
            <tr><td><xsl:value-of select="number"/></td><td><xsl:value-of select="name"/></td><td><xsl:value-of select="K"/></td>
                <td><xsl:value-of select="group"/></td><td><xsl:value-of select="label"/></td><td><xsl:value-of select="percent"/></td></tr>
          </xsl:for-each>
        </tbody>
      </table>
      <h3>Хроматограммы</h3>
      <xsl:for-each select="chromatograms/file">
        <table class="file">
          <tr><td class="k"><xsl:choose><xsl:when test="group = 'calibration'">Градуировочная</xsl:when><xsl:when test="group = 'without'">Без патрона</xsl:when><xsl:otherwise>С патроном</xsl:otherwise></xsl:choose></td>
              <td class="path"><xsl:value-of select="path"/></td></tr>
          <tr><td class="k">SHA-256</td><td class="hash"><xsl:value-of select="sha256"/></td></tr>
          <tr><td class="k">Размер, байт; изменён</td><td><xsl:value-of select="size"/>; <xsl:value-of select="translate(modified, 'T', ' ')"/></td></tr>
          <tr><td class="k">Проба; оператор</td><td><xsl:value-of select="sample"/>; <xsl:value-of select="operator"/></td></tr>
          <tr><td class="k">Методика; место; точка отбора</td><td><xsl:value-of select="method"/>; <xsl:value-of select="place"/>; <xsl:value-of select="point"/></td></tr>
          <tr><td class="k">Анализ</td><td><xsl:value-of select="translate(analysed, 'T', ' ')"/></td></tr>
          <xsl:if test="complete = 'false'">
            <tr class="incomplete"><td class="k">Прочитан не полностью</td><td><xsl:value-of select="problem"/></td></tr>
          </xsl:if>
        </table>
      </xsl:for-each>
      <xsl:if test="lines/line">
        <h3>Строки результатов, как их показывает окно программы</h3>
        <table>
          <xsl:for-each select="lines/line">
            <tr><td class="k"><xsl:value-of select="name"/></td><td><xsl:value-of select="value"/></td></tr>
          </xsl:for-each>
        </table>
      </xsl:if>
    </section>
  </xsl:template>
</xsl:stylesheet>
